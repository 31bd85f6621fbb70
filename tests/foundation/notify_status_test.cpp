// The status line and alarm notifications: what the window's status line
// shows and in which order, and what reaches the notifier.
#include "foundation/notify/StatusLine.h"
#include "foundation/notify/UserNotifier.h"
#include "support/FixedClock.h"
#include "support/RecordingNotifier.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using tessatest::RecordingNotifier;

// Each call the status line receives is appended in order, so a test can compare the whole
// sequence of shows and hides at once.
struct RecordingStatusLine : IStatusLineView
{
    std::vector<std::string> shown; // "-" for hidden
    void ShowStatusText(const std::string& text) override { shown.push_back(text); }
    void HideStatusLine() override { shown.push_back("-"); }
};

// Points the global notifier, alarm sound and status line at recorders owned by the fixture, and
// puts the earlier ones back afterwards.
class Notify : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RemoveAllUserNotifications(); // alarms an earlier test left raised
        // The previous notifier is kept so TearDown can restore it; the same goes for the sound
        // below.
        before = SetUserNotifier(&notifier);
        soundBefore = SetAlarmSound(&sound);
        ClearStatusMessage();
        SetStatusLineView(&line);
        // Attaching a view shows it the current text at once (see the "Early" case), so the record
        // is emptied here and each test starts from nothing.
        line.shown.clear();
    }
    // The globals point at members that die with the fixture, so each one is detached or restored
    // before they go.
    void TearDown() override
    {
        SetStatusLineView(nullptr);
        SetAlarmSound(soundBefore);
        SetUserNotifier(before);
        RemoveAllUserNotifications();
        ClearStatusMessage();
    }
    RecordingNotifier notifier;
    RecordingStatusLine line;
    IUserNotifier* before = nullptr;
    tessatest::RecordingAlarmSound sound;
    IAlarmSound* soundBefore = nullptr;
};

} // namespace

// 0 gives "0", not an empty identifier, and 0x00ABCDEF gives "abcdef": the leading zeros of the
// 32-bit value are dropped.
TEST_F(Notify, IdentifiersAreLowerCaseHexWithoutLeadingZeros)
{
    EXPECT_EQ(UserNotificationIdentifier(255), "ff");
    EXPECT_EQ(UserNotificationIdentifier(0), "0");
    EXPECT_EQ(UserNotificationIdentifier(0x00ABCDEFu), "abcdef");
    EXPECT_EQ(UserNotificationIdentifier(0xFFFFFFFFu), "ffffffff");
}

TEST_F(Notify, StatusMessagesReachTheViewInOrder)
{
    SetStatusMessage("Connecting");
    SetStatusMessage("");
    SetStatusMessage("Connected");
    ClearStatusMessage();
    // An empty message hides the line just as clearing does, so both appear as "-".
    EXPECT_EQ(line.shown, (std::vector<std::string>{"Connecting", "-", "Connected", "-"}));
    EXPECT_FALSE(IsStatusLineShown());

    // Text set while no window exists shows when the window plugs in.
    SetStatusLineView(nullptr);
    // No view is attached, so the text is only kept; attaching the view below replays it.
    SetStatusMessage("Early");
    RecordingStatusLine later;
    SetStatusLineView(&later);
    EXPECT_EQ(later.shown, (std::vector<std::string>{"Early"}));
    // The fixture's line replaces `later` before that local is destroyed, so no dangling view
    // stays registered.
    SetStatusLineView(&line);
}

TEST_F(Notify, PostReplaceAndRemoveCarryTheRightIds)
{
    PostUserNotification(255, "Anchor alarm", "Drifted 40 m");
    PostUserNotification(255, "Anchor alarm", "Drifted 60 m");
    PostUserNotification(0x10, "AIS", "CPA 0.1 nm");
    RemoveUserNotification(255);
    // Posting id 255 twice logs a post each time under "ff", and 0x10 is logged as "10". Removal
    // adds only a log entry.
    EXPECT_EQ(notifier.log, (std::vector<std::string>{"post ff", "post ff", "post 10", "remove ff"}));
    // Only the three posts deliver content. The second one, at index 1, carries the replaced text.
    ASSERT_EQ(notifier.delivered.size(), 3u);
    EXPECT_EQ(notifier.delivered[1].title, "Anchor alarm");
    EXPECT_EQ(notifier.delivered[1].text, "Drifted 60 m");
    // Each post is heard once; withdrawing is silent.
    EXPECT_EQ(sound.played, std::vector<std::string>(3, kAlarmSoundName));
}

TEST_F(Notify, RemovingClearsTheStatusLineOnlyWhileItShowsThatAlarm)
{
    PostUserNotification(1, "Mark", "Arrived");
    // An alarm shows on the line as its title and text joined by a newline.
    EXPECT_EQ(GetStatusMessage(), "Mark\nArrived");
    PostUserNotification(2, "AIS", "Collision");
    // Alarm 1 is withdrawn, but the line shows alarm 2: it stays.
    RemoveUserNotification(1);
    EXPECT_TRUE(IsStatusLineShown());
    EXPECT_EQ(GetStatusMessage(), "AIS\nCollision");
    RemoveUserNotification(2);
    EXPECT_FALSE(IsStatusLineShown());

    // A plain message that took the line over is not cleared either.
    PostUserNotification(3, "Anchor", "Dragging");
    SetStatusMessage("Chart downloaded");
    RemoveUserNotification(3);
    EXPECT_EQ(GetStatusMessage(), "Chart downloaded");
    // Removing alarm 1 added nothing to the record. Removing alarm 2 hid the line, and removing
    // alarm 3 left the newer message alone.
    EXPECT_EQ(line.shown, (std::vector<std::string>{"Mark\nArrived", "AIS\nCollision", "-",
                                                    "Anchor\nDragging", "Chart downloaded"}));
    EXPECT_EQ(notifier.log.back(), "remove 3");
}

TEST_F(Notify, MessagesAndLastingConditionsShareTheLine)
{
    // Steps: "s <text>" says, "c" clears, "p <id> [<text>]" posts "Alarm\n<text>" (the text
    // is the id when none is given), "R" removes
    // every alarm, "r <key> <text>" raises ("n" as news), "x <key>" releases, "w <s>" waits,
    // "m" marks and "e" ends a job begun at the mark.
    struct Row
    {
        const char* what;
        // `steps` are run in order and `shown` is the full record of the status line they must
        // produce.
        std::vector<std::string> steps, shown;
    };
    const Row rows[] = {
        {"an alert gives way to a newer message and comes back when it goes; posted again unchanged at "
         "every fix it leaves a message the line for its time, then takes it back",
         {"p 1", "s Chart downloaded", "w 1", "p 1", "c", "s GPX not imported", "w 1", "p 1", "w 2", "p 1",
          "w 1", "p 1", "w 1", "p 1", "p 1"},
         {"Alarm\n1", "Chart downloaded", "Alarm\n1", "GPX not imported", "Alarm\n1"}},
        {"the same with a text that changes at every post",
         {"p 1 CPA 0.5 nm", "s Imported 2 routes", "w 1", "p 1 CPA 0.4 nm", "w 3", "p 1 CPA 0.3 nm", "w 1",
          "p 1 CPA 0.2 nm", "p 1 CPA 0.1 nm"},
         {"Alarm\nCPA 0.5 nm", "Imported 2 routes", "Alarm\nCPA 0.2 nm", "Alarm\nCPA 0.1 nm"}},
        {"a new alarm comes first, a changed text does not",
         {"p 1", "s GPX not imported", "w 1", "p 1 Drifted 60 m", "s Connected", "p 2", "w 9",
          "p 1 Drifted 60 m", "s Connected", "w 9", "p 2", "p 1 Drifted 60 m"},
         {"Alarm\n1", "GPX not imported", "Connected", "Alarm\n2", "Alarm\nDrifted 60 m", "Connected",
          "Alarm\n2"}},
        {"a condition raised for the first time or told as news takes the line at once and is the newest",
         {"r save Saves fail", "p 1", "s Imported", "w 1", "r save Still fail", "p 2", "n save Two fail",
          "s Connected", "c", "x save"},
         {"Saves fail", "Alarm\n1", "Imported", "Alarm\n2", "Two fail", "Connected", "Two fail", "Alarm\n2"}},
        {"a message that had its time gives the line back to the newest condition at any post",
         {"r save Saves fail", "p 1", "s Connected", "w 60", "r save Saves fail", "w 5", "r save Saves fail"},
         {"Saves fail", "Alarm\n1", "Connected", "Alarm\n1", "Saves fail"}},
        {"a failure stays through every clear until it is released",
         {"r save Saves fail", "c", "s Connected", "c", "x save"},
         {"Saves fail", "Connected", "Saves fail", "-"}},
        {"conditions take turns, each keeping the line for its time; the shown one's text changes at once",
         {"r save Saves fail", "p 1", "w 2", "r save Saves fail", "w 3", "r save Still fail", "p 1",
          "r save Fails again", "x save"},
         {"Saves fail", "Alarm\n1", "Still fail", "Fails again", "Alarm\n1"}},
        {"the end of a job clears what it said and nothing older",
         {"s GPX not imported", "m", "e", "m", "s Total distance: 3 nm", "e"},
         {"GPX not imported", "Total distance: 3 nm", "-"}},
        {"the end of the application withdraws the alerts, not the failures",
         {"r save Saves fail", "p 1", "p 2", "R"},
         {"Saves fail", "Alarm\n1", "Alarm\n2", "Saves fail"}},
    };
    // Time on the test clock moves only when a "w" step advances it, so every row sees the same
    // timings.
    tessatest::CFixedClock clock;
    // Holds StatusMessageCount at the last "m" step, so "e" clears only messages said after it.
    uint64_t mark = 0;
    using Arg = const std::string&;
    // Maps a step's first letter to its action. `at` throws on an unknown letter, so a mistyped
    // step fails loudly.
    const std::map<char, std::function<void(Arg)>> run = {
        {'s', [](Arg a) { SetStatusMessage(a); }},
        {'c', [](Arg) { ClearStatusMessage(); }},
        {'p',
         [](Arg a) {
             // "1 CPA 0.5 nm" gives id 1 and text "CPA 0.5 nm". A bare "1" has no space, so the
             // whole argument, "1", is also the text.
             const size_t space = a.find(' ');
             PostUserNotification(uint32_t(std::stoul(a.substr(0, space))), "Alarm",
                                  space == std::string::npos ? a : a.substr(space + 1));
         }},
        {'R', [](Arg) { RemoveAllUserNotifications(); }},
        {'r', [](Arg a) { RaiseStatusCondition(a.substr(0, a.find(' ')), a.substr(a.find(' ') + 1)); }},
        {'n', [](Arg a) { RaiseStatusCondition(a.substr(0, a.find(' ')), a.substr(a.find(' ') + 1), true); }},
        {'x', [](Arg a) { ReleaseStatusCondition(a); }},
        {'w', [&](Arg a) { clock.Advance(std::stoi(a)); }},
        {'m', [&](Arg) { mark = StatusMessageCount(); }},
        {'e', [&](Arg) { ClearStatusMessagesAfter(mark); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        line.shown.clear();
        for (const std::string& step : row.steps)
            run.at(step[0])(step.size() > 2 ? step.substr(2) : std::string());
        // The comparison comes before the cleanup below, so what the cleanup shows is never part
        // of a row's expectation.
        EXPECT_EQ(line.shown, row.shown);
        // Every row ends with no alarm, no "save" condition and no message, so each row starts
        // from the same state.
        RemoveAllUserNotifications();
        ReleaseStatusCondition("save");
        ClearStatusMessage();
    }
    // The final cleanup's RemoveAllUserNotifications is logged as "remove all".
    EXPECT_EQ(notifier.log.back(), "remove all");
}

namespace {

// A player whose sound lasts 6 s of the test clock, or that cannot play.
struct TimedAlarmSound : IAlarmSound
{
    bool fails = false;
    std::vector<double> starts;
    void Play(const std::string&) override { starts.push_back(GetClockTime()); }
    // The sound counts as playing for 6 s after the latest Play, and never while it fails.
    bool IsPlaying() override { return !fails && !starts.empty() && GetClockTime() < starts.back() + 6; }
    bool PlayFailed() override { return fails; }
};

} // namespace

TEST_F(Notify, AlarmsPostedAgainLetTheSoundPlayToItsEnd)
{
    // (alarms posted in turn, seconds between posts, sounds started in 20 s,
    // whether they fail: then tried again after the sound's length)
    const std::tuple<int, double, size_t, bool> rows[] = {
        {1, 0.1, 4, false}, {2, 0.1, 4, false}, {1, 7, 3, false}, {2, 0.1, 4, true}, {1, 1, 3, true}};
    // Example: one alarm every 0.1 s for 20 s posts 200 times, yet the sound starts only at 0, 6,
    // 12 and 18 s, which is 4. Every 7 s, posts fall at 0, 7 and 14 s, each after the last sound
    // has ended, which is 3.
    for (const auto& [alarms, every, starts, fails] : rows) {
        tessatest::CFixedClock clock;
        TimedAlarmSound timed;
        timed.fails = fails;
        SetAlarmSound(&timed);
        // Posts run while i * every < 20, and the clock moves by `every` after each post.
        for (int i = 0; i * every < 20; ++i, clock.Advance(every))
            PostUserNotification(uint32_t(1 + i % alarms), "Anchor alarm", "Drifted");
        EXPECT_EQ(timed.starts.size(), starts)
            << alarms << " alarms every " << every << " s, fails " << fails;
        // The fixture's sound is put back before `timed` goes out of scope at the end of this
        // iteration.
        SetAlarmSound(&sound);
        RemoveAllUserNotifications();
    }
}
