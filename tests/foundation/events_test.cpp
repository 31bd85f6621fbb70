/*
 * Tests two event mechanisms: typed listeners that a shared per-type source calls in priority
 * order, and a heartbeat that runs counters every so many ticks. Creating a listener or counter
 * attaches it and destroying it detaches it. Tests cover listeners and counters that delete
 * themselves or others mid-run, throw, nest deliveries, or attach late. FakeClock swaps the clock
 * through SetClockForTesting, so the tests can move time and count how often it is read. The tests
 * show that one delivery, or one tick, reads that clock at most once.
 */
#include "foundation/events/Clock.h"
#include "foundation/events/Heartbeat.h"
#include "foundation/events/Listener.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The event type every listener in this file subscribes to through Listener<Ping>.
struct Ping
{
    int value = 0;
};

// Records the order of calls into a shared log.
struct Recorder : Listener<Ping>
{
    // Passing the priority to the base attaches the recorder to the Ping source at once; a higher
    // priority is called earlier.
    Recorder(std::vector<std::string>& log, std::string name, int32_t priority)
        : Listener<Ping>(priority), log(log), name(std::move(name))
    {
    }
    // The name is logged first, so the log shows the call even when the recorder stops the
    // delivery or deletes itself in onCall.
    void Notify(const Ping&) override
    {
        log.push_back(name);
        // Ends the delivery in progress; listeners after this one are skipped, and the flag must
        // be set again for the next delivery.
        if (stop)
            Listener<Ping>::Source()->StopDelivery();
        // Runs last, so a callback that destroys this recorder does so after its members have been
        // used.
        if (onCall)
            onCall();
    }
    // One log is shared by all recorders of a test, so their relative order can be checked.
    std::vector<std::string>& log;
    std::string name;
    bool stop = false;
    std::function<void()> onCall;
};

class FakeClock
{
public:
    // Each clock read counts itself and returns now, so a test can set the time and see how often
    // it was read.
    FakeClock()
    {
        SetClockForTesting([this] {
            ++reads;
            return now;
        });
    }
    // Clears the hook, because the lambda points at this object and must not be called once it is
    // gone.
    ~FakeClock() { SetClockForTesting({}); }
    double now = 1.7e9;
    int reads = 0;
};

} // namespace

// Priorities 10 > 5 > -3 set the order; the two listeners at 5 follow attach order, a before c.
TEST(ListenerTest, DeliversByPriorityThenAttachOrder)
{
    std::vector<std::string> log;
    Recorder a(log, "5a", 5), b(log, "10", 10), c(log, "5b", 5), d(log, "-3", -3);
    FireEvent(Ping{});
    EXPECT_EQ(log, (std::vector<std::string>{"10", "5a", "5b", "-3"}));
}

// b (priority 5) stops the delivery, so c, also at 5 but attached later, is skipped. FireEvent
// returns true when a delivery was stopped and false when it ran to its end.
TEST(ListenerTest, StopFlagEndsOneDeliveryOnly)
{
    std::vector<std::string> log;
    Recorder a(log, "a", 10), b(log, "b", 5), c(log, "c", 5);
    b.stop = true;
    EXPECT_TRUE(FireEvent(Ping{}));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    b.stop = false;
    log.clear();
    EXPECT_FALSE(FireEvent(Ping{}));
    EXPECT_EQ(log.size(), 3u);
}

// The inner delivery reaches a (nested is already true, so no recursion), then b (inner is true,
// so no stop), then c. The outer one then resumes at b, which stops it, so c is not called a
// second time.
TEST(ListenerTest, NestedDeliveryKeepsOuterStopAndPosition)
{
    std::vector<std::string> log;
    Recorder a(log, "a", 10), b(log, "b", 5), c(log, "c", 1);
    bool nested = false, inner = false;
    a.onCall = [&] {
        if (!nested) {
            nested = inner = true;
            FireEvent(Ping{}); // the inner delivery runs to its end
            inner = false;
        }
    };
    b.onCall = [&] {
        if (!inner)
            Listener<Ping>::Source()->StopDelivery();
    };
    FireEvent(Ping{});
    // Outer: a, (inner: a b c), b stops the outer one.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "b", "c", "b"}));
}

// Each reader moves the clock by 5 s between its two reads, yet all four reads match: the time is
// taken once per delivery.
TEST(ListenerTest, EventTimeIsFixedForOneDelivery)
{
    FakeClock clock;
    std::vector<double> seen;
    struct TimeReader : Listener<Ping>
    {
        explicit TimeReader(std::vector<double>& s, FakeClock& c) : seen(s), clock(c) {}
        void Notify(const Ping&) override
        {
            seen.push_back(GetEventTime<Ping>());
            clock.now += 5;
            seen.push_back(GetEventTime<Ping>());
        }
        std::vector<double>& seen;
        FakeClock& clock;
    } r1(seen, clock), r2(seen, clock);
    FireEvent(Ping{});
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], 1.7e9);
    for (double t : seen)
        EXPECT_EQ(t, seen[0]);
    // One clock read for two listeners and four GetEventTime calls.
    EXPECT_EQ(clock.reads, 1);
    seen.clear();
    FireEvent(Ping{});
    // Two readers each added 5 s during the first delivery, so the second one sees 1.7e9 + 10.
    EXPECT_EQ(seen[0], 1.7e9 + 10);
}

// The source exists from the first subscriber on, keeps the same address while any subscriber
// remains, and is gone after the last one leaves; a new subscriber gets a new source.
TEST(ListenerTest, SourceLivesFromFirstToLastSubscriber)
{
    EXPECT_FALSE(HasListeners<Ping>());
    std::vector<std::string> log;
    {
        Recorder a(log, "a", 0);
        CListenerList* first = Listener<Ping>::Source();
        ASSERT_NE(first, nullptr);
        {
            Recorder b(log, "b", 0);
            EXPECT_EQ(Listener<Ping>::Source(), first);
        }
        EXPECT_EQ(Listener<Ping>::Source(), first);
    }
    EXPECT_FALSE(HasListeners<Ping>());
    Recorder c(log, "c", 0);
    ASSERT_TRUE(HasListeners<Ping>());
    EXPECT_TRUE(Listener<Ping>::Source()->IsEmpty() == false);
    EXPECT_FALSE(FireEvent(Ping{}));
    EXPECT_EQ(log, std::vector<std::string>{"c"});
}

// c has not been visited yet when it is deleted, so it is skipped. The delivery goes on from where
// b was, to d.
TEST(ListenerTest, ListenersMayLeaveOrDeleteOthersDuringDelivery)
{
    std::vector<std::string> log;
    auto a = std::make_unique<Recorder>(log, "a", 30);
    auto b = std::make_unique<Recorder>(log, "b", 20);
    auto c = std::make_unique<Recorder>(log, "c", 10);
    auto d = std::make_unique<Recorder>(log, "d", 5);
    // b deletes itself and its successor c; the delivery goes on with d.
    b->onCall = [&] {
        c.reset();
        b.reset();
    };
    FireEvent(Ping{});
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "d"}));
}

// late attaches while the dying listener's delivery still runs. It is destroyed at the end of the
// lambda, before the delivery moves on, so it is never called. After the delivery no listener is
// left.
TEST(ListenerTest, LastListenerDeletedInsideItsOwnDelivery)
{
    std::vector<std::string> log;
    auto only = std::make_unique<Recorder>(log, "only", 0);
    only->onCall = [&] {
        // The lambda lives inside the listener: take what it needs before the reset.
        auto& logRef = log;
        only.reset(); // the source goes away only when this delivery ends
        Recorder late(logRef, "late", 0);
        EXPECT_TRUE(HasListeners<Ping>());
    };
    FireEvent(Ping{});
    EXPECT_EQ(log, std::vector<std::string>{"only"});
    EXPECT_FALSE(HasListeners<Ping>());
}

// A throw ends FireEvent and leaves the source not delivering. FireEventToAll calls the rest first
// and rethrows afterwards. A listener that removes the last subscription and then throws still
// frees the source.
TEST(ListenerTest, AListenerThatThrowsEndsTheDeliveryCleanly)
{
    std::vector<std::string> log;
    auto a = std::make_unique<Recorder>(log, "a", 10);
    auto b = std::make_unique<Recorder>(log, "b", 5);
    auto c = std::make_unique<Recorder>(log, "c", 1);
    a->onCall = [] { throw std::bad_alloc(); };
    EXPECT_THROW(FireEvent(Ping{}), std::bad_alloc);
    EXPECT_FALSE(Listener<Ping>::Source()->IsDelivering());
    // Leaving afterwards touches no delivery that has ended.
    b.reset();
    a->onCall = nullptr;
    log.clear();
    FireEvent(Ping{});
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    // A delivery to all goes on past the listener that throws; it leaves after.
    a->onCall = [] { throw std::bad_alloc(); };
    log.clear();
    EXPECT_THROW(FireEventToAll(Ping{}), std::bad_alloc);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(Listener<Ping>::Source()->IsDelivering());
    // The last listener leaving inside a delivery that throws still frees the source.
    a.reset();
    c->onCall = [&] {
        c.reset();
        throw std::runtime_error("gone");
    };
    EXPECT_THROW(FireEvent(Ping{}), std::runtime_error);
    EXPECT_FALSE(HasListeners<Ping>());
}

// A listener attached mid-delivery with a lower priority than the current one sits after the
// cursor and is called in the same delivery.
TEST(ListenerTest, ListenerAttachedDuringDeliveryAfterCursorIsVisited)
{
    std::vector<std::string> log;
    Recorder a(log, "a", 10);
    std::unique_ptr<Recorder> late;
    a.onCall = [&] {
        if (!late)
            late = std::make_unique<Recorder>(log, "late", 1);
    };
    FireEvent(Ping{});
    EXPECT_EQ(log, (std::vector<std::string>{"a", "late"}));
}

// The copy attaches on its own, so both are called (two "a" entries); destroying the copy detaches
// only the copy.
TEST(ListenerTest, CopiedListenerGetsItsOwnNode)
{
    std::vector<std::string> log;
    Recorder a(log, "a", 7);
    {
        Recorder copy(a);
        FireEvent(Ping{});
        EXPECT_EQ(log.size(), 2u);
    }
    log.clear();
    FireEvent(Ping{});
    EXPECT_EQ(log, std::vector<std::string>{"a"});
}

namespace {

// Records the tick number that the test set before each heartbeat tick, so the tests can check
// which ticks ran the counter.
struct CountingCounter : CHeartbeat::Counter
{
    explicit CountingCounter(int32_t period) : Counter(period) {}
    void OnTick() override
    {
        ticks.push_back(tickNo);
        if (onTick)
            onTick();
    }
    std::vector<int> ticks;
    int tickNo = 0;
    std::function<void()> onTick;
};

} // namespace

// The first run may fall anywhere in the first 20 ticks, so the check is repeated many times.
// After that the period-20 counter runs exactly every 20 ticks, while the period-1 counter runs on
// all 100 ticks.
TEST(HeartbeatTest, CounterPeriodsAndStartPhase)
{
    for (int trial = 0; trial < 50; ++trial) {
        CountingCounter c20(20), c1(1);
        for (int t = 1; t <= 100; ++t) {
            c20.tickNo = c1.tickNo = t;
            CHeartbeat::Tick();
        }
        ASSERT_GE(c20.ticks.size(), 5u);
        EXPECT_GE(c20.ticks[0], 1);
        EXPECT_LE(c20.ticks[0], 20);
        for (size_t i = 1; i < c20.ticks.size(); ++i)
            EXPECT_EQ(c20.ticks[i] - c20.ticks[i - 1], 20);
        EXPECT_EQ(c1.ticks.size(), 100u);
    }
}

// A counter that leaves the heartbeat and joins it again keeps its period.
struct RejoiningCounter : CountingCounter
{
    using CountingCounter::CountingCounter;
    // Exposes the protected detach and attach so the test can leave and join again with the same
    // object.
    void Leave() { DetachFromSource(); }
    void Rejoin() { AttachToSource(); }
};

// The tick while detached does not reach the counter. After rejoining, SetCount(2) puts its next
// run two ticks ahead, so it runs at ticks 2, 4 and 6, keeping period 2.
TEST(HeartbeatTest, CounterAttachedAgainKeepsCounting)
{
    RejoiningCounter c(2);
    c.Leave();
    CHeartbeat::Tick();
    c.Rejoin();
    c.SetCount(2);
    for (int t = 1; t <= 6; ++t) {
        c.tickNo = t;
        CHeartbeat::Tick();
    }
    EXPECT_EQ(c.ticks, (std::vector<int>{2, 4, 6}));
}

// Both 0 and -4 are stored as 1, so each counter runs on all three ticks.
TEST(HeartbeatTest, PeriodBelowOneCountsAsOne)
{
    CountingCounter zero(0), negative(-4);
    EXPECT_EQ(zero.GetPeriod(), 1);
    for (int t = 0; t < 3; ++t)
        CHeartbeat::Tick();
    EXPECT_EQ(zero.ticks.size(), 3u);
    EXPECT_EQ(negative.ticks.size(), 3u);
}

// first deletes itself; second deletes third, not yet run, and then itself. The tick still reaches
// last.
TEST(HeartbeatTest, SelfDeletingCounterDoesNotStopTheTick)
{
    auto first = std::make_unique<CountingCounter>(1);
    auto second = std::make_unique<CountingCounter>(1);
    auto third = std::make_unique<CountingCounter>(1);
    first->onTick = [&] { first.reset(); };
    second->onTick = [&] {
        third.reset();
        second.reset();
    };
    CountingCounter last(1);
    CHeartbeat::Tick();
    EXPECT_EQ(last.ticks.size(), 1u);
    EXPECT_FALSE(first);
    EXPECT_FALSE(third);
}

// If other counters were running before the test, the heartbeat stays and only the second tick is
// checked not to crash.
TEST(HeartbeatTest, LastCounterDeletingItselfReleasesTheHeartbeat)
{
    // Programs that link the own ship have a counter of its own running.
    const bool othersRunning = gHeartbeat != nullptr;
    auto only = std::make_unique<CountingCounter>(1);
    only->onTick = [&] { only.reset(); };
    CHeartbeat::Tick();
    if (!othersRunning) {
        EXPECT_EQ(gHeartbeat, nullptr);
    }
    CHeartbeat::Tick(); // nothing to do, nothing to crash
}

// a moves the clock inside the tick, but b still sees the same time; the next tick reads the moved
// clock, 1.7e9 + 1.
TEST(HeartbeatTest, TimeIsReadOncePerTick)
{
    FakeClock clock;
    std::vector<double> times;
    CountingCounter a(1), b(1);
    a.onTick = [&] {
        times.push_back(CHeartbeat::GetTime());
        clock.now += 1;
    };
    b.onTick = [&] { times.push_back(CHeartbeat::GetTime()); };
    CHeartbeat::Tick();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], times[1]);
    CHeartbeat::Tick();
    EXPECT_EQ(times[2], 1.7e9 + 1);
}

// With 20 ticks a second (0.05 s each), AlignToClock(1) sets the count to the ticks left before
// the next whole second. At 1000.25 that is 0.75 / 0.05 = 15. At 1000.96 and 1000.999 a fraction
// of a tick counts as 1. At exactly 1000.0 it is a full 20, not 0. AlignToClock(0) changes
// nothing.
TEST(HeartbeatTest, AlignToClockRunsOnTheNextWholeSecond)
{
    FakeClock clock;
    CountingCounter c(20);
    struct Case
    {
        double t;
        int expected;
    } cases[] = {{1000.0, 20}, {1000.25, 15}, {1000.96, 1}, {1000.999, 1}, {1000.5, 10}};
    for (const auto& k : cases) {
        clock.now = k.t;
        CHeartbeat::Tick(); // a fresh tick, so GetTime reads the clock anew
        c.AlignToClock(1);
        EXPECT_EQ(c.GetCount(), k.expected) << "at " << k.t;
    }
    int before = c.GetCount();
    c.AlignToClock(0);
    EXPECT_EQ(c.GetCount(), before);
    // The run then lands on the whole second.
    clock.now = 2000.25;
    CHeartbeat::Tick();
    c.AlignToClock(1);
    c.ticks.clear();
    int ran = -1;
    for (int i = 1; i <= 20 && ran < 0; ++i) {
        c.tickNo = i;
        CHeartbeat::Tick();
        if (!c.ticks.empty())
            ran = i;
    }
    EXPECT_EQ(ran, 15); // 15 ticks of 0.05 s from 2000.25 is 2001.0
}
