// Tracks: recording from scripted fixes with its statistics, the edits, the
// stored records of "tracks.bin" with its load rules, the race start and the
// simulation track, and the drawn line with its halo.
#include "foundation/notify/StatusLine.h"
#include "foundation/objectfile/Serializable.h"
#include "instruments/DataConnection.h"
#include "mapview/overlay/OverlayTool.h"
#include "mapview/ownship/FeedRMC_to_GPSPosition.h"
#include "mapview/ownship/OverlayGPSPosition.h"
#include "overlays/gpx/GpxFile.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/OverlayMark.h"
#include "overlays/model/OverlayRoute.h"
#include "overlays/model/TrackManager.h"
#include "support/FixedClock.h"
#include "support/TestChartView.h"

#include <GeographicLib/Geodesic.hpp>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The start time for built points, fixes and stored times, and also where the fixed clock starts.
constexpr double kT0 = 1700000000.0;
constexpr double kMetresPerDegree = 111195.0; // near enough for building steps

// Little-endian bytes of a store, written independently of the readers.
struct Bytes
{
    // The bytes written so far. Each writer appends in little-endian order whatever the host, so
    // the stores are built independently of the readers.
    std::string out;
    void U8(uint8_t v) { out.push_back(char(v)); }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(char((v >> (8 * i)) & 0xFF));
    }
    void U64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            out.push_back(char((v >> (8 * i)) & 0xFF));
    }
    // Floats and doubles go out as their bit patterns through memcpy, so NaN and infinity are
    // written exactly as they are.
    void F32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void F64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        U64(u);
    }
    // A string is written as a four-byte length followed by its characters, with no terminator.
    void Str(const std::string& s)
    {
        U32(uint32_t(s.size()));
        out += s;
    }
    // Opens a chunk; Close patches its length.
    size_t Open()
    {
        // The chunk starts with the marker 0xBE and a zero length as a placeholder; the returned
        // offset is the marker's.
        U8(0xBE);
        U32(0);
        return out.size() - 5;
    }
    // The length counts from the marker to the current end, header included. A chunk holding one
    // U32 is therefore 9 bytes long.
    void Close(size_t at)
    {
        const uint32_t length = uint32_t(out.size() - at);
        for (int i = 0; i < 4; ++i)
            out[at + 1 + i] = char((length >> (8 * i)) & 0xFF);
    }
};

// Writes the magic as four bytes, then a chunk holding only the track store's identifier.
void Header(Bytes& b)
{
    b.U32(0x73ACF249);
    const size_t v = b.Open();
    b.U32(0x43FB7211);
    b.Close(v);
}

// A section of `count` points along a meridian; elements of `size` bytes.
void Section(Bytes& b, uint32_t count, uint32_t size, double lat0, uint32_t storedCount = 0xFFFFFFFF)
{
    const size_t s = b.Open();
    // The count defaults to the real number of elements. Any other storedCount writes a count that
    // disagrees with the elements, for the damaged-record cases.
    b.U32(storedCount == 0xFFFFFFFF ? count : storedCount);
    b.U32(size);
    for (uint32_t i = 0; i < count; ++i) {
        // Each element starts as 32 bytes: latitude (stepping 0.001 degrees per point), longitude,
        // a time one second later per point, and two floats. The tests read the second float back
        // as hdop.
        Bytes e;
        e.F64(lat0 + i * 0.001);
        e.F64(-4.5);
        e.F64(kT0 + i);
        e.F32(3.5f);
        e.F32(1.25f);
        // Pads the element with 0x07 bytes up to size, or cuts it down to size. Size 24 therefore
        // drops both floats, and size 40 adds eight trailing bytes.
        e.out.resize(size, '\x7');
        b.out += e.out;
    }
    b.Close(s);
}

void Track(Bytes& b, const std::string& name, const std::vector<std::function<void(Bytes&)>>& sections,
           uint64_t syncId, float width = 3.0f, uint32_t pattern = 2, float red = 0.5f)
{
    // The record holds the name, the colour as four floats with red given, the width, the section
    // count and sections, "desc " + name, the pattern, a sync chunk with the given id and fixed
    // flags and times, and finally "cat".
    const size_t t = b.Open();
    b.Str(name);
    b.F32(red);
    b.F32(0.25f);
    b.F32(0.0f);
    b.F32(1.0f);
    b.F32(width);
    b.U32(uint32_t(sections.size()));
    for (const auto& s : sections)
        s(b);
    b.Str("desc " + name);
    b.U32(pattern);
    const size_t sync = b.Open();
    b.U64(syncId);
    b.U8(0);
    b.F64(kT0 + 500);
    b.U8(0);
    b.F64(kT0 - 500);
    b.U8(1);
    b.U8(0);
    b.Close(sync);
    b.Str("cat");
    b.Close(t);
}

// A whole store: the header, then one chunk holding the track count and each track written by its
// callback.
std::string Store(const std::vector<std::function<void(Bytes&)>>& tracks)
{
    Bytes b;
    Header(b);
    const size_t m = b.Open();
    b.U32(uint32_t(tracks.size()));
    for (const auto& t : tracks)
        t(b);
    b.Close(m);
    return b.out;
}

std::string GoldenStore()
{
    // T1 has sections of 64 and 5 points, the second starting at latitude 50.063, which is where
    // the first section's 64th point lies (50 + 63 × 0.001). "Evening" has three points.
    return Store({
        [](Bytes& b) {
            Track(b, "T1",
                  {[](Bytes& s) { Section(s, 64, 32, 50.0); }, [](Bytes& s) { Section(s, 5, 32, 50.063); }},
                  0x1122334455667788ull);
        },
        [](Bytes& b) { Track(b, "Evening", {[](Bytes& s) { Section(s, 3, 32, 10.0); }}, 0x42); },
    });
}

// Builds a fix with a valid status and the given speed over ground. It also sets altitude 12.5 and
// hdop 0.9, which the recording tests look for on the recorded point.
CDataGPSPosition Fix(double lat, double lon, double time, double sogKnots = 0)
{
    CDataGPSPosition fix;
    fix.SetPosition(lat, lon);
    fix.m_fixTime = time;
    fix.m_fixStatus = CDataGPSPosition::kGPSFix;
    fix.m_altitude = 12.5f;
    fix.m_hdop = 0.9f;
    fix.SetCourseSpeed(0, float(sogKnots));
    return fix;
}

// Counts notifications from tracks and from the manager while this object lives, to check which
// events fire.
class TrackEvents : public Listener<COverlayTrack>, public Listener<CTrackManager>
{
public:
    void Notify(const COverlayTrack&) override { ++fixes; }
    void Notify(const CTrackManager&) override { ++manager; }
    int fixes = 0;
    int manager = 0;
};

class TrackTest : public ::testing::Test
{
protected:
    // Each test starts with empty shared managers, no status message, settings files in a
    // per-process temporary folder, and recording off. Nothing then depends on an earlier test or
    // the user's own files.
    void SetUp() override
    {
        CTrackManager::Get().ClearForTesting();
        CMarkManager::Get().ClearForTesting();
        ClearStatusMessage();
        dir = fs::temp_directory_path() / ("tessa_tracks_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        PersistantData::SetIniPaths((dir / "settings.ini").string(), (dir / "secondary.ini").string());
        CTrackManager::Settings().doRecordTrack = false;
    }
    void TearDown() override
    {
        // Ends any active tool first, since the draw tests leave one holding a section of a track
        // that is about to be cleared.
        COverlayTool::EndActiveTool();
        CTrackManager::Get().ClearForTesting();
        CTrackManager::Settings().doRecordTrack = false;
        CMarkManager::Get().ClearForTesting();
        PersistantData::SetIniPaths("", "");
        fs::remove_all(dir);
    }
    CTrackManager& manager() { return CTrackManager::Get(); }
    // Adds a track of points moving north by step degrees, with longitude wobbling by 0.3 × sin(i)
    // and times dt seconds apart. It returns the pointer the manager owns.
    COverlayTrack* MakeTrack(const std::string& name, size_t points, double step = 0.001, double dt = 30)
    {
        auto track = std::make_unique<COverlayTrack>();
        track->SetName(name);
        for (size_t i = 0; i < points; ++i)
            track->AddPoint(CTrackPoint{50 + double(i) * step, -4 + 0.3 * std::sin(double(i)),
                                        kT0 + dt * double(i), 0, 0},
                            false);
        return manager().AddTrack(std::move(track));
    }
    // Recording is switched on only through this setting; tests turn it off again by clearing the
    // same flag.
    void StartRecording() { CTrackManager::Settings().doRecordTrack = true; }

    tessatest::CFixedClock clock{kT0};
    fs::path dir;
};

bool SamePoints(const std::vector<CTrackPoint>& a, const std::vector<CTrackPoint>& b)
{
    // Compares the points byte for byte. Two points equal in value but different in any byte,
    // padding included, count as different.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(CTrackPoint)) == 0;
}

// Each later section starts with the previous section's last point.
bool SectionsChain(const COverlayTrack& track)
{
    const auto& s = track.Sections();
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i]->Count() == 0 || std::memcmp(&s[i]->Point(0), &s[i - 1]->Last(), sizeof(CTrackPoint)) != 0)
            return false;
    return true;
}

} // namespace

TEST_F(TrackTest, RecordingFollowsTheGapTimeAndDistanceRules)
{
    // Steps after a first fix at (50, -4): seconds and metres north.
    const struct
    {
        const char* what;
        double dt, north;
        size_t tracks, points; // after the step
    } cases[] = {
        {"5 s and 3 m apart is skipped", 5, 3, 1, 1},
        {"20 s later is kept", 20, 0, 1, 2},
        {"25 m away is kept", 5, 25, 1, 2},
        {"the same time 25 m away is skipped", 0, 25, 1, 1},
        {"6 h and 1 s later starts a new track", 21601, 0, 2, 1},
        {"exactly 6 h later is kept", 21600, 0, 1, 2},
        {"an earlier time starts a new track", -1, 0, 2, 1},
    };
    // Each case records a first fix and then one step. Exactly 21600 s (6 h) keeps the point,
    // while 21601 s or an earlier time opens a second track, T2. A step of 5 s and 3 m is too
    // close in both time and distance.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager().ClearForTesting();
        StartRecording();
        TrackEvents events;
        manager().OnGPSPosition(Fix(50, -4, kT0));
        // Metres north become degrees of latitude through kMetresPerDegree.
        manager().OnGPSPosition(Fix(50 + c.north / kMetresPerDegree, -4, kT0 + c.dt));
        EXPECT_EQ(events.fixes, 2); // also for skipped fixes
        ASSERT_EQ(manager().Tracks().size(), c.tracks);
        const COverlayTrack& last = *manager().Tracks().back();
        EXPECT_EQ(last.PointCount(), c.points);
        // Names run T1, T2 in order, so the last track's name shows how many tracks the case made.
        EXPECT_EQ(last.GetName(), std::string("T").append(std::to_string(c.tracks)));
        EXPECT_EQ(last.LastPoint().hdop, 0.9f);
        EXPECT_EQ(last.LastPoint().altitude, 12.5f);
    }
}

TEST_F(TrackTest, RecordingStartsATrackWhenTheLastIsMissingOrDeleted)
{
    StartRecording();
    manager().OnGPSPosition(Fix(50, -4, kT0));
    ASSERT_EQ(manager().Tracks().size(), 1u);
    // Recording stays on only through the setting; the deleted track is never reused.
    COverlayTrack* first = manager().Tracks().back().get();
    first->MarkDeleted();
    manager().OnGPSPosition(Fix(50.1, -4, kT0 + 30));
    ASSERT_EQ(manager().Tracks().size(), 2u);
    EXPECT_EQ(first->PointCount(), 1u);
    EXPECT_EQ(manager().Tracks().back()->PointCount(), 1u);
    // No fix, or recording off: nothing.
    CDataGPSPosition none = Fix(50.2, -4, kT0 + 60);
    // A fix without the valid status adds nothing, and neither does a fix after the setting is
    // turned off.
    none.m_fixStatus = CDataGPSPosition::kNoFix;
    manager().OnGPSPosition(none);
    CTrackManager::Settings().doRecordTrack = false;
    manager().OnGPSPosition(Fix(50.3, -4, kT0 + 90));
    EXPECT_EQ(manager().Tracks().back()->PointCount(), 1u);
}

TEST_F(TrackTest, SixtyFifthPointStartsASectionWithACopyOfTheSixtyFourth)
{
    // 128 points fill three sections. The first holds 64. The second starts with a copy of the
    // 64th point and adds 63 new ones. The third starts with a copy of the 127th and adds the last
    // point. That gives counts 64, 64 and 2, while PointCount gives 128.
    COverlayTrack* track = MakeTrack("S", 64 + 63 + 1);
    ASSERT_EQ(track->Sections().size(), 3u);
    EXPECT_EQ(track->Sections()[0]->Count(), 64u);
    EXPECT_EQ(track->Sections()[1]->Count(), 64u);
    EXPECT_EQ(track->Sections()[2]->Count(), 2u);
    EXPECT_TRUE(SectionsChain(*track));
    EXPECT_EQ(track->PointCount(), 128u);
}

TEST_F(TrackTest, MovingTimeAndMaximumSpeedMatchHandWorkedSequences)
{
    // Fixes 20 s apart with metres north each: the recorded statistics take
    // d/dt; the recomputed ones keep the maximum only below 1.25 x smoothed.
    const struct
    {
        std::vector<double> steps;
        double moving, maxRecorded, maxComputed;
    } cases[] = {
        {{200, 0, 100}, 40, 10, 0},
        {{100, 100, 100, 100, 110}, 100, 5.5, 5.5},
        {{5, 5}, 0, 0, 0}, // 0.25 m/s is stopped
    };
    // Worked example: steps of 200, 0 and 100 m, each taking 20 s, give 10, 0 and 5 m/s. That
    // makes 40 s moving out of 60 and a recorded maximum of 10. Steps of 5 m give 0.25 m/s, which
    // counts as stopped.
    for (const auto& c : cases) {
        manager().ClearForTesting();
        StartRecording();
        double lat = 50, t = kT0, total = 0;
        manager().OnGPSPosition(Fix(lat, -4, t));
        for (double north : c.steps) {
            // Uses 111250 m per degree, which is not kMetresPerDegree; the distance checks allow
            // 0.3 percent for the difference.
            lat += north / 111250.0;
            t += 20;
            total += north;
            manager().OnGPSPosition(Fix(lat, -4, t));
        }
        COverlayTrack& track = *manager().Tracks().back();
        EXPECT_NEAR(track.CachedMovingTime(), c.moving, 1e-9);
        EXPECT_NEAR(track.CachedMaxSpeed(), c.maxRecorded, 0.05);
        EXPECT_NEAR(track.CachedDistance(), total, total * 0.003 + 1e-9);
        double moving = 0, maxSpeed = 0;
        const double distance = track.TotalDistance(moving, maxSpeed);
        EXPECT_NEAR(distance, total, total * 0.003 + 1e-9);
        EXPECT_NEAR(moving, c.moving, 1e-9);
        EXPECT_NEAR(maxSpeed, c.maxComputed, 0.05);
        // Elapsed time is 20 s per step, and stopped time is elapsed minus moving, for instance 60
        // − 40 = 20 s in the first case.
        EXPECT_NEAR(track.StoppedTime(), 20.0 * double(c.steps.size()) - c.moving, 1e-9);
        EXPECT_NEAR(track.ElapsedTime(), 20.0 * double(c.steps.size()), 1e-9);
    }
}

TEST_F(TrackTest, LongPassageMeasuresLikeTheGeodesic)
{
    // 600 km north-south, and 600 km east-west at 50 degrees north.
    const struct
    {
        double lat0, lon0, dLat, dLon;
    } cases[] = {{30, -20, 600000 / kMetresPerDegree, 0}, {50, -10, 0, 8.4}};
    // Splits each passage into 3000 short steps and sums the WGS84 geodesic length of each step as
    // the expected length. TotalDistance must agree with it within half a percent.
    for (const auto& c : cases) {
        auto track = std::make_unique<COverlayTrack>();
        const int n = 3000;
        for (int i = 0; i <= n; ++i)
            track->AddPoint(CTrackPoint{c.lat0 + c.dLat * i / n, c.lon0 + c.dLon * i / n, kT0 + i, 0, 0},
                            false);
        double moving, maxSpeed, s12 = 0;
        const double distance = track->TotalDistance(moving, maxSpeed);
        double expected = 0;
        for (int i = 0; i < n; ++i) {
            GeographicLib::Geodesic::WGS84().Inverse(c.lat0 + c.dLat * i / n, c.lon0 + c.dLon * i / n,
                                                     c.lat0 + c.dLat * (i + 1) / n,
                                                     c.lon0 + c.dLon * (i + 1) / n, s12);
            expected += s12;
        }
        EXPECT_NEAR(distance, expected, expected * 0.005);
    }
}

TEST_F(TrackTest, SplitThenJoinGivesBackThePointsAtEveryIndex)
{
    COverlayTrack* model = MakeTrack("M", 150);
    const std::vector<CTrackPoint> points = model->AllPoints();
    const size_t sections = model->Sections().size();
    // For every section and index, a fresh copy is split there and then joined back. When both
    // parts have points they hold one extra point between them, because the split point is in
    // both. The join must give back exactly the original points.
    for (size_t s = 0; s < sections; ++s) {
        for (uint32_t i = 0; i < model->Sections()[s]->Count(); ++i) {
            SCOPED_TRACE("section " + std::to_string(s) + " index " + std::to_string(i));
            COverlayTrack* track = MakeTrack("A", 0);
            track->SetPoints(points);
            COverlayTrack* tail = track->Split(track->Sections()[s].get(), i);
            ASSERT_NE(tail, nullptr);
            EXPECT_EQ(tail->GetName(), "A-split");
            EXPECT_TRUE(SectionsChain(*track));
            EXPECT_TRUE(SectionsChain(*tail));
            EXPECT_EQ(track->PointCount() + tail->PointCount(),
                      points.size() + (tail->HasPoints() && track->HasPoints()));
            if (tail->HasPoints()) {
                // A non-empty tail takes its creation time from its own first point.
                EXPECT_EQ(tail->GetCreated(), tail->FirstPoint().time);
            }
            ASSERT_TRUE(track->Join(tail));
            EXPECT_TRUE(tail->IsDeleted());
            EXPECT_TRUE(SamePoints(track->AllPoints(), points));
            // Deletes the working copy, so each pass starts with only the model and a new copy
            // live.
            manager().DeleteTrack(track);
        }
    }
    // At the last point of the last section: an empty "-split" track.
    COverlayTrack* whole = MakeTrack("W", 10);
    COverlayTrack* empty =
        whole->Split(whole->Sections().back().get(), whole->Sections().back()->Count() - 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->HasPoints());
    EXPECT_EQ(whole->PointCount(), 10u);
}

TEST_F(TrackTest, JoinRefusesItselfAndDeletedTracks)
{
    COverlayTrack* a = MakeTrack("A", 10);
    COverlayTrack* b = MakeTrack("B", 10);
    COverlayTrack* gone = MakeTrack("C", 10);
    manager().DeleteTrack(gone);
    // The modified time is read before the clock moves 10 s forward, so any change made by a
    // refused join would show.
    const double modified = a->GetModified();
    clock.Advance(10);
    EXPECT_FALSE(a->Join(a));
    EXPECT_FALSE(a->Join(gone));
    EXPECT_FALSE(a->Join(nullptr));
    EXPECT_FALSE(a->IsDeleted());
    EXPECT_EQ(a->PointCount(), 10u);
    EXPECT_EQ(a->GetModified(), modified);
    // A gap between the ends is bridged by the other's first point.
    ASSERT_TRUE(a->Join(b));
    EXPECT_EQ(a->PointCount(), 20u);
    EXPECT_TRUE(SectionsChain(*a));
}

TEST_F(TrackTest, NewTracksGoBeforeTheRecordedTrack)
{
    // Recording puts its track last. Tracks added by MakeTrack, and the tail of a split of another
    // track, must go in before it.
    StartRecording();
    manager().OnGPSPosition(Fix(50, -4, kT0));
    COverlayTrack* recorded = manager().Tracks().back().get();
    COverlayTrack* other = MakeTrack("Other", 100);
    EXPECT_EQ(manager().Tracks().back().get(), recorded);
    other->Split(other->Sections()[0].get(), 10);
    EXPECT_EQ(manager().Tracks().back().get(), recorded);
    // Splitting the recorded track itself: the tail goes on recording.
    for (int i = 1; i < 5; ++i)
        manager().OnGPSPosition(Fix(50 + i * 0.001, -4, kT0 + 30 * i));
    // Splitting the recorded track makes the tail the recording track and the last in the list.
    // The next name is still T2.
    COverlayTrack* tail = recorded->Split(recorded->Sections()[0].get(), 2);
    EXPECT_EQ(manager().Tracks().back().get(), tail);
    EXPECT_EQ(manager().NextTrackName(), "T2");
}

TEST_F(TrackTest, ConversionsNameTheResultAndKeepThePoints)
{
    COverlayTrack* track = MakeTrack("Passage", 5, 0.01);
    const std::vector<CTrackPoint> points = track->AllPoints();
    // A route named with "-converted" replaces the track, which is deleted. Each point becomes a
    // "Dot" mark at the same latitude.
    COverlayRoute* route = track->ConvertToRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->GetName(), "Passage-converted");
    EXPECT_TRUE(track->IsDeleted());
    ASSERT_EQ(route->PointCount(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(route->Points()[i]->GetLatitude(), points[i].latitude);
        EXPECT_EQ(route->Points()[i]->GetIcon(), "Dot");
    }
    // Converting back adds "-converted" again and keeps the positions, but the times are not kept
    // and read as 0.
    COverlayTrack* back = route->ConvertToTrack();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetName(), "Passage-converted-converted");
    EXPECT_TRUE(route->IsDeleted());
    const std::vector<CTrackPoint> again = back->AllPoints();
    ASSERT_EQ(again.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(again[i].latitude, points[i].latitude);
        EXPECT_EQ(again[i].longitude, points[i].longitude);
        EXPECT_EQ(again[i].time, 0.0);
    }
}

TEST_F(TrackTest, SimplifyIsIdempotentAndKeepsCorners)
{
    // Dense points on two straight legs: the corner and the ends stay.
    auto track = std::make_unique<COverlayTrack>();
    // 301 points one second apart: 151 going north by 1e-5 degrees, then 150 going east by 1.6e-5
    // degrees from the corner at i = 150.
    for (int i = 0; i <= 300; ++i) {
        const double lat = i <= 150 ? 50 + i * 1e-5 : 50 + 150e-5;
        const double lon = i <= 150 ? -4 : -4 + (i - 150) * 1.6e-5;
        track->AddPoint(CTrackPoint{lat, lon, kT0 + i, 0, 0}, false);
    }
    // With a tolerance of 4.0, most points on the straight legs are removed. A second pass removes
    // none, and the first point, the last and the corner all remain.
    EXPECT_GT(track->Simplify(4.0), 250u);
    const std::vector<CTrackPoint> once = track->AllPoints();
    EXPECT_EQ(track->Simplify(4.0), 0u);
    EXPECT_TRUE(SectionsChain(*track));
    ASSERT_GE(once.size(), 3u);
    EXPECT_EQ(once.front().time, kT0);
    EXPECT_EQ(once.back().time, kT0 + 300);
    bool corner = false;
    for (const CTrackPoint& p : once)
        corner = corner || p.time == kT0 + 150;
    EXPECT_TRUE(corner);
}

TEST_F(TrackTest, GoldenStoreReadsAndWritesByteForByte)
{
    const std::string golden = GoldenStore();
    // A local manager, not the shared one, so loading here leaves the shared state alone.
    CTrackManager store;
    std::string error;
    ASSERT_TRUE(
        store.LoadFromBuffer(golden.data(), golden.size(), {}, nullptr, CTrackManager::kFileId, &error))
        << error;
    ASSERT_EQ(store.Tracks().size(), 2u);
    const COverlayTrack& t1 = *store.Tracks()[0];
    EXPECT_EQ(t1.GetName(), "T1");
    EXPECT_EQ(t1.GetDescription(), "desc T1");
    EXPECT_EQ(t1.GetCategory(), "cat");
    EXPECT_EQ(t1.Sections().size(), 2u);
    EXPECT_EQ(t1.PointCount(), 68u); // the boundary point is shared
    EXPECT_EQ(t1.GetLineStyle().width, 3.0f);
    EXPECT_EQ(t1.GetLineStyle().pattern, 2u);
    EXPECT_EQ(t1.Sections()[1]->Point(4).hdop, 1.25f);
    EXPECT_EQ(store.Tracks()[1]->PointCount(), 3u);
    std::string written;
    ASSERT_TRUE(store.SaveToBuffer(written, {}, nullptr, CTrackManager::kFileId));
    // Saving what was read must give the same bytes, so every field, the sync chunk included,
    // survives the round trip.
    EXPECT_EQ(written, golden);
    // Every prefix is refused or read without harm.
    for (size_t n = 0; n < golden.size(); ++n) {
        CTrackManager part;
        EXPECT_FALSE(part.LoadFromBuffer(golden.data(), n, {}, nullptr, CTrackManager::kFileId)) << n;
    }
}

TEST_F(TrackTest, BadSectionsAndFieldsAreLeftOutOrMended)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case puts one bad or odd section before a good three-point section, with a chosen
    // width, pattern and red. The track must still load with its category. A 24- or 40-byte stride
    // keeps the first section's points. 65 points, a zero or huge element size, or a count running
    // past the record drop that section.
    const struct
    {
        const char* what;
        std::function<void(Bytes&)> section;
        float width;
        uint32_t pattern;
        float red;
        size_t points;
        float hdop, widthRead, redRead;
        uint32_t patternRead;
    } cases[] = {
        {"24-byte elements", [](Bytes& b) { Section(b, 4, 24, 10); }, 3, 1, 0.5f, 4, 0, 3, 0.5f, 1},
        {"40-byte elements", [](Bytes& b) { Section(b, 4, 40, 10); }, 3, 1, 0.5f, 4, 1.25f, 3, 0.5f, 1},
        {"65 points", [](Bytes& b) { Section(b, 65, 32, 10); }, 3, 1, 0.5f, 0, 0, 3, 0.5f, 1},
        {"element size 0", [](Bytes& b) { Section(b, 0, 0, 10, 5); }, 3, 1, 0.5f, 0, 0, 3, 0.5f, 1},
        {"points past the record", [](Bytes& b) { Section(b, 2, 32, 10, 9); }, 3, 1, 0.5f, 0, 0, 3, 0.5f, 1},
        {"huge element size", [](Bytes& b) { Section(b, 0, 0x80000000u, 10, 1); }, 3, 1, 0.5f, 0, 0, 3, 0.5f,
         1},
        {"width inf, pattern 9, red 7", [](Bytes& b) { Section(b, 3, 32, 10); }, inf, 9, 7, 3, 1.25f, 2, 1,
         0},
        {"width NaN, red NaN", [](Bytes& b) { Section(b, 3, 32, 10); }, nan, 4, nan, 3, 1.25f, 2, 0, 4},
        {"width negative", [](Bytes& b) { Section(b, 3, 32, 10); }, -1, 0, 0, 3, 1.25f, 2, 0, 0},
    };
    // Worked readings from the table: 24-byte elements lose the floats, so hdop reads 0, while
    // 40-byte ones keep 1.25. Width inf, NaN or negative reads as 2. Pattern 9 reads as 0 and 4 is
    // kept. Red 7 reads as 1 and NaN as 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = Store({
            [&](Bytes& b) {
                Track(b, "Bad", {c.section, [](Bytes& s) { Section(s, 3, 32, 20); }}, 7, c.width, c.pattern,
                      c.red);
            },
        });
        CTrackManager store;
        std::string error;
        ASSERT_TRUE(
            store.LoadFromBuffer(bytes.data(), bytes.size(), {}, nullptr, CTrackManager::kFileId, &error))
            << error;
        ASSERT_EQ(store.Tracks().size(), 1u);
        const COverlayTrack& t = *store.Tracks()[0];
        // Two sections if the bad one was kept, one if it was left out.
        ASSERT_EQ(t.Sections().size(), c.points ? 2u : 1u);
        EXPECT_EQ(t.GetCategory(), "cat"); // the rest of the record still reads
        if (c.points) {
            EXPECT_EQ(t.Sections()[0]->Count(), c.points);
            EXPECT_EQ(t.Sections()[0]->Point(1).hdop, c.hdop);
            // The second element's time, kT0 + 1, shows that elements are read at the stated
            // stride and not at a fixed 32 bytes.
            EXPECT_EQ(t.Sections()[0]->Point(1).time, kT0 + 1);
        }
        EXPECT_EQ(t.GetLineStyle().width, c.widthRead);
        EXPECT_EQ(t.GetLineStyle().pattern, c.patternRead);
        float r, g, b, a;
        t.GetLineStyle().colour.GetComponentsF(r, g, b, a);
        EXPECT_EQ(r, c.redRead);
    }
}

TEST_F(TrackTest, NonFinitePointsAreDropped)
{
    // Builds a three-point track by hand. The second point has a NaN latitude and the third an
    // infinite value in the float the tests read as hdop, so only the first point survives.
    Bytes b;
    Header(b);
    const size_t m = b.Open();
    b.U32(1);
    Track(b, "N", {[](Bytes& s) {
              const size_t at = s.Open();
              s.U32(3);
              s.U32(32);
              const double values[3] = {10.0, std::nan(""), 10.2};
              for (int i = 0; i < 3; ++i) {
                  s.F64(values[i]);
                  s.F64(1);
                  s.F64(kT0 + i);
                  s.F32(0);
                  s.F32(i == 2 ? INFINITY : 0.0f);
              }
              s.Close(at);
          }},
          0);
    b.Close(m);
    CTrackManager store;
    ASSERT_TRUE(store.LoadFromBuffer(b.out.data(), b.out.size(), {}, nullptr, CTrackManager::kFileId));
    ASSERT_EQ(store.Tracks().size(), 1u);
    EXPECT_EQ(store.Tracks()[0]->PointCount(), 1u);
}

TEST_F(TrackTest, LoadDropsTrivialTracksAndThinsDenseOnesOnce)
{
    COverlayTrack* trivial = MakeTrack("Short", 2);
    COverlayTrack* chunk = MakeTrack(":chunk 4", 20);
    COverlayTrack* synced = MakeTrack("Synced", 2);
    // After GetSyncId is called, the two-point "Synced" track survives the reload. The two-point
    // "Short" track and ":chunk 4" do not.
    synced->GetSyncId();
    // Dense and Sparse have the same nearly straight shape, but their points are 1 s and 60 s
    // apart respectively.
    COverlayTrack* dense = MakeTrack("Dense", 400, 1e-6, 1); // one second apart, straight
    MakeTrack("Sparse", 400, 1e-6, 60);
    (void)trivial;
    (void)chunk;
    (void)dense;
    const std::string folder = dir.string();
    // Tracks from a file are kept however short; recording's are not.
    const std::string gpx = folder + "/short.gpx";
    // A GPX file holding tracks of two points and of one point. Imported tracks are kept however
    // short they are.
    std::ofstream(gpx)
        << "<gpx><trk><name>Two</name><trkseg><trkpt lat='1' lon='1'/><trkpt lat='1.1' lon='1'/>"
           "</trkseg></trk><trk><name>One</name><trkseg><trkpt lat='2' lon='2'/></trkseg></trk></gpx>";
    ASSERT_TRUE(ImportGPXFile(gpx));
    const std::vector<std::string> kept{"Synced", "Dense", "Sparse", "Two", "One"};
    auto names = [this] {
        std::vector<std::string> out;
        for (const auto& t : manager().Tracks())
            out.push_back(t->GetName());
        return out;
    };
    // The first save and load drops the trivial tracks and thins Dense, which is Tracks()[1].
    // Sparse, at [2], keeps all 400 points.
    ASSERT_TRUE(manager().SaveStore(folder));
    ASSERT_TRUE(manager().LoadStore(folder));
    EXPECT_EQ(names(), kept);
    const COverlayTrack* thinned = manager().Tracks()[1].get();
    EXPECT_LT(thinned->PointCount(), 400u);
    EXPECT_EQ(manager().Tracks()[2]->PointCount(), 400u);
    const size_t count = thinned->PointCount();
    const double modified = thinned->GetModified();
    // A second round, with the clock 100 s on, neither thins Dense again nor changes its modified
    // time. "Two", at [3], still has 2 points.
    clock.Advance(100);
    ASSERT_TRUE(manager().SaveStore(folder));
    ASSERT_TRUE(manager().LoadStore(folder));
    EXPECT_EQ(names(), kept);
    EXPECT_EQ(manager().Tracks()[1]->PointCount(), count);
    EXPECT_EQ(manager().Tracks()[1]->GetModified(), modified);
    EXPECT_EQ(manager().Tracks()[3]->PointCount(), 2u);
}

TEST_F(TrackTest, RefusedStoreIsKeptAsideBeforeTheNextSave)
{
    const std::string folder = dir.string();
    const std::string path = folder + "/tracks.bin";
    std::string bad = GoldenStore();
    // Cutting 7 bytes off the end makes the store unreadable. The load fails, reports "kept aside"
    // and leaves no tracks. The next save leaves exactly one file whose name starts with
    // "tracks.bin.unreadable" and whose size is the bad store's.
    bad.resize(bad.size() - 7);
    std::ofstream(path, std::ios::binary) << bad;
    EXPECT_FALSE(manager().LoadStore(folder));
    EXPECT_NE(GetStatusMessage().find("kept aside"), std::string::npos);
    EXPECT_TRUE(manager().Tracks().empty());
    ASSERT_TRUE(manager().SaveStore(folder));
    size_t aside = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("tracks.bin.unreadable", 0) == 0) {
            ++aside;
            EXPECT_EQ(fs::file_size(e.path()), bad.size());
        }
    EXPECT_EQ(aside, 1u);
}

TEST_F(TrackTest, StoreBeyondTheReadersLimitIsRefusedAndTheOldFileKept)
{
    const std::string folder = dir.string();
    MakeTrack("Small", 10);
    ASSERT_TRUE(manager().SaveStore(folder));
    const auto before = fs::file_size(folder + "/tracks.bin");
    auto big = std::make_unique<COverlayTrack>();
    big->SetName("Big");
    // 3.2 million points in one track, with latitudes cycling every 1000 points. The save refuses
    // such a store and returns an error, and the earlier file keeps its size and still reads back
    // as one track.
    for (size_t i = 0; i < 3200000; ++i)
        big->AddPoint(CTrackPoint{50 + double(i % 1000) * 1e-4, -4, kT0 + double(i), 0, 0}, false);
    manager().AddTrack(std::move(big));
    std::string error;
    EXPECT_FALSE(manager().SaveStore(folder, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fs::file_size(folder + "/tracks.bin"), before);
    CTrackManager reread;
    EXPECT_TRUE(reread.LoadTracks(folder + "/tracks.bin"));
    EXPECT_EQ(reread.Tracks().size(), 1u);
}

TEST_F(TrackTest, StartTimerActsOncePerStartTime)
{
    CDataStartTimer timer;
    timer.m_newTrackAtStart = true;
    timer.m_timeOfStart = kT0 + 300;
    StartRecording();
    manager().OnGPSPosition(Fix(50, -4, kT0));
    // Three calls with the same start, 300 s ahead, give one live "Start at " track, last in the
    // list, and recording stays on.
    for (int i = 0; i < 3; ++i)
        manager().OnStartTimer(timer);
    EXPECT_TRUE(manager().IsRecording());
    int started = 0;
    for (const auto& t : manager().Tracks())
        started += !t->IsDeleted() && t->GetName().rfind("Start at ", 0) == 0;
    EXPECT_EQ(started, 1);
    EXPECT_EQ(manager().Tracks().back()->GetName().rfind("Start at ", 0), 0u);
    // A start more than an hour ahead, or already past, does nothing.
    const size_t tracks = manager().Tracks().size();
    timer.m_timeOfStart = kT0 + 3600;
    manager().OnStartTimer(timer);
    timer.m_timeOfStart = kT0 - 1;
    manager().OnStartTimer(timer);
    EXPECT_EQ(manager().Tracks().size(), tracks);
    // Clearing the start ends the recording begun for it, once.
    timer.m_timeOfStart = 0;
    manager().OnStartTimer(timer);
    EXPECT_FALSE(manager().IsRecording());
}

TEST_F(TrackTest, SimulationRewindKeepsRecording)
{
    StartRecording();
    TrackEvents events;
    // The simulation track is named "Simulation" and marked not to sync. Beginning it again after
    // a fix rewinds onto a live track of the same name, with recording still on.
    manager().BeginSimulationTrack();
    ASSERT_EQ(manager().Tracks().back()->GetName(), "Simulation");
    EXPECT_TRUE(manager().Tracks().back()->IsDoNotSync());
    manager().OnGPSPosition(Fix(50, -4, kT0));
    manager().BeginSimulationTrack(); // rewind
    EXPECT_TRUE(manager().IsRecording());
    EXPECT_EQ(manager().Tracks().back()->GetName(), "Simulation");
    EXPECT_FALSE(manager().Tracks().back()->IsDeleted());
    // Closing the simulation drops its track but keeps the choice to record,
    // so a quit with recording on starts recording again.
    manager().EndSimulationTrack();
    EXPECT_TRUE(manager().Tracks().back()->IsDeleted());
    EXPECT_TRUE(manager().IsRecording());
    EXPECT_GE(events.manager, 1);
}

TEST_F(TrackTest, FixesWithoutADateKeepToTheRecordedTrackAtTheReceiversTime)
{
    // Each second an undated sentence (an instrument multiplexer's RMC, or the
    // receiver's GGA) comes before the receiver's RMC, and the computer's clock
    // is 3 minutes off. Two starts, the second across midnight, each losing the
    // fix once, record one track in time order at the receiver's times.
    const struct
    {
        const char* what;
        const char* first;
        double ahead, restart; // clock minus receiver; the second start (0: none)
        // Steps per start, seconds between steps, and how many of the first steps send a dated
        // RMC. The last row dates only the first of 181 steps 600 s apart, 30 h in all.
        int steps, stepSeconds, datedSteps;
    } rows[] = {
        {"undated RMC, clock fast", "IIRMC", 180, kT0 + 6520, 12, 10, 12}, // 00:02:00 by the clock
        {"GGA, clock fast", "GPGGA", 180, kT0 + 6490, 12, 10, 12},
        {"GGA, clock slow", "GPGGA", -180, kT0 + 6310, 12, 10, 12}, // 23:58:30 by the clock
        {"undated RMC for 30 h after the last dated one", "GPRMC", 180, 0, 181, 600, 1},
    };
    // Builds one NMEA sentence at time t. It uses the GGA layout for "GPGGA" and the RMC layout
    // otherwise, includes a ddmmyy date only when dated and leaves the date field empty otherwise,
    // then appends the checksum.
    auto line = [](const char* sentence, double t, bool dated) {
        const std::time_t whole = std::time_t(t);
        std::tm tm{};
        gmtime_r(&whole, &tm);
        char date[8] = "", buf[128];
        if (dated)
            std::strftime(date, sizeof date, "%d%m%y", &tm);
        std::snprintf(buf, sizeof buf,
                      std::strcmp(sentence, "GPGGA") == 0
                          ? "$%s,%02d%02d%02d,5000.000,N,00400.000,W,1,08,0.9,12.5,M,,M,,%s"
                          : "$%s,%02d%02d%02d,A,5000.000,N,00400.000,W,5.0,0.0,%s,,,A",
                      sentence, tm.tm_hour, tm.tm_min, tm.tm_sec, date);
        AppendNMEAChecksum(buf, sizeof buf);
        return std::string(buf);
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.what);
        manager().ClearForTesting();
        StartRecording();
        double lastFix = 0;
        std::set<double> sent;
        // Each start gets its own connection, position and feed. A restart of 0 skips the second
        // start through the inner loop's condition.
        for (double start : {kT0, c.restart}) {
            CDataConnection connection;
            COverlayGPSPosition own;
            CFeedRMC_to_GPSPosition feed(own);
            for (int i = 0; start && i < c.steps; ++i) {
                // Moves the clock to the absolute time start + stepSeconds × i. The receiver's
                // time is that minus ahead, and each one is kept in sent.
                clock.Advance(start + c.stepSeconds * i - clock.Now());
                sent.insert(lastFix = clock.Now() - c.ahead);
                if (i == 6)
                    own.OnTick(); // the fix is lost: either talker may take over
                for (std::string text :
                     {line(c.first, lastFix, false), line("GPRMC", lastFix, i < c.datedSteps)})
                    DispatchNMEALine(text.data(), &connection);
            }
        }
        // There must be one track, running from the first receiver time to the last. Every point
        // must be a time that was sent, and times never go back.
        ASSERT_EQ(manager().Tracks().size(), 1u);
        const std::vector<CTrackPoint> points = manager().Tracks().back()->AllPoints();
        ASSERT_GE(points.size(), 2u);
        EXPECT_EQ(points.front().time, kT0 - c.ahead);
        EXPECT_EQ(points.back().time, lastFix);
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_TRUE(sent.count(points[i].time) && (i == 0 || points[i].time >= points[i - 1].time)) << i;
    }
}

TEST_F(TrackTest, ToggleRecordingNamesAndDropsTrivialTracks)
{
    // With T7 and Tx present, the recorded track is named T8, one past T7.
    MakeTrack("T7", 5);
    MakeTrack("Tx", 5);
    manager().ToggleRecording();
    EXPECT_TRUE(manager().IsRecording());
    EXPECT_EQ(manager().Tracks().back()->GetName(), "T8");
    // Stopping straight after starting leaves a trivial track, which is deleted. Purging
    // tombstones with 0 removes it, leaving the two tracks made here.
    manager().ToggleRecording();
    EXPECT_TRUE(manager().Tracks().back()->IsDeleted());
    manager().PurgeTombstones(0);
    EXPECT_EQ(manager().Tracks().size(), 2u);
}

namespace {

// A tool whose only override reports a fixed section as its track section. The draw tests make it
// active so that this section is drawn with its halo.
class SectionTool : public COverlayTool
{
public:
    explicit SectionTool(COverlayObject* section) : m_section(section) {}
    COverlayObject* GetTrackSection() const override { return m_section; }

private:
    COverlayObject* m_section;
};

} // namespace

// Runs each draw test at device pixel ratios of 1 and 2.
class TrackDraw : public TrackTest, public ::testing::WithParamInterface<double>
{
};

TEST_P(TrackDraw, LineAndHaloAreDrawnInDevicePixels)
{
    const double dpr = GetParam();
    COverlayTrack* track = MakeTrack("D", 3);
    track->GetLineStyle().colour = GraphicsColor{1, 0, 0, 1};
    track->GetLineStyle().width = 2;
    CTrackSection& section = *track->Sections()[0];
    ScreenPoints record;
    // Screen points are given directly: a horizontal line across the middle of the picture at y =
    // 50.
    record.screenPoints = {{10, 50}, {100, 50}, {190, 50}};
    // The line is drawn once without the halo and once with it; the centre pixel stays red either
    // way.
    for (bool halo : {false, true}) {
        if (halo)
            COverlayTool::SetActiveTool(std::make_unique<SectionTool>(&section));
        QImage image(int(200 * dpr), int(100 * dpr), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            section.Draw(painter, CViewTransform{}, record);
        }
        const QRgb centre = image.pixel(int(100 * dpr), int(50 * dpr));
        EXPECT_GT(qRed(centre), 200);
        EXPECT_LT(qGreen(centre), 60);
        // The halo (3.6 points wide) shows just beside the 2-point line.
        const QRgb beside = image.pixel(int(100 * dpr), int((50 + 1.6) * dpr));
        if (halo)
            EXPECT_LT(qRed(beside) + qGreen(beside) + qBlue(beside), 150) << dpr;
        else
            EXPECT_GT(qGreen(beside), 200) << dpr;
    }
}

// A line reaching far beyond the picture is stroked only where it can show,
// and its pixels are kept for redraws of a view that stands still: what shows
// must be the whole line's pixels on every draw, with and without the halo,
// at either end and where the line leaves and comes back.
TEST_P(TrackDraw, LinesReachingFarOutsideGiveTheWholeLinesPixels)
{
    const double dpr = GetParam();
    COverlayTrack* track = MakeTrack("F", 3);
    track->GetLineStyle().colour = GraphicsColor{0, 0, 1, 1};
    track->GetLineStyle().width = 3;
    CTrackSection& section = *track->Sections()[0];
    ScreenPoints record;
    // It starts just beyond the left edge, near enough for the halo to show.
    record.screenPoints = {CPolyPoint{-103, -300}, CPolyPoint{-103, 50}};
    // 62 points run from x −3000 to 3100 in steps of 100, with y swinging by 40 × sin(0.7 i).
    // Every seventh point, starting at i = 3, is pushed 400 down, far below the 100-high picture,
    // so the line leaves the picture and comes back.
    for (int i = 0; i < 62; ++i) {
        const double x = -3000 + i * 100.0;
        record.screenPoints.push_back(CPolyPoint{x, 50 + 40 * std::sin(i * 0.7) + (i % 7 == 3 ? 400 : 0)});
    }
    const struct
    {
        bool halo;
        bool scrolled; // by the painter, else by the points
    } steps[] = {{false, true}, {true, true}, {false, false}, {true, false}, {false, false}};
    // Five draws that alternate the halo and the way of scrolling. The last repeats the plain,
    // unscrolled draw after a halo draw, so what shows then must again match the plain reference.
    for (const auto& step : steps) {
        const bool halo = step.halo;
        if (halo)
            COverlayTool::SetActiveTool(std::make_unique<SectionTool>(&section));
        else
            COverlayTool::EndActiveTool();
        // The view scrolled: the part in the picture is near the line's middle.
        const double shift = -3000 + 3100;
        ScreenPoints shown = record;
        if (!step.scrolled)
            for (CPolyPoint& p : shown.screenPoints)
                p.x += shift;
        QImage drawn(int(200 * dpr), int(100 * dpr), QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(dpr);
        drawn.fill(Qt::white);
        QImage whole = drawn.copy();
        // Draws three times into the same image on a still view. Whatever is kept between draws
        // must give the same picture as one full stroke.
        for (int draw = 0; draw < 3; ++draw) {
            QPainter painter(&drawn);
            if (step.scrolled)
                painter.translate(shift, 0);
            section.Draw(painter, CViewTransform{}, shown);
        }
        {
            QPainter painter(&whole);
            if (step.scrolled)
                painter.translate(shift, 0);
            std::vector<QPointF> line;
            for (const CPolyPoint& p : shown.screenPoints)
                line.emplace_back(p.x, p.y);
            if (halo) {
                QPen pen(QColor(0, 0, 0));
                pen.setWidthF((3 * 1.1 + 1.4) * dpr);
                pen.setCapStyle(Qt::RoundCap);
                pen.setJoinStyle(Qt::RoundJoin);
                painter.setPen(pen);
                painter.drawPolyline(line.data(), int(line.size()));
            }
            track->GetLineStyle().Apply(painter);
            painter.drawPolyline(line.data(), int(line.size()));
        }
        EXPECT_EQ(drawn, whole) << "halo " << halo << " scrolled " << step.scrolled;
        // Counts clearly blue pixels, so an empty picture cannot pass the equality check.
        int blue = 0;
        for (int x = 0; x < drawn.width(); ++x)
            for (int y = 0; y < drawn.height(); ++y)
                blue += qBlue(drawn.pixel(x, y)) > 200 && qRed(drawn.pixel(x, y)) < 50;
        EXPECT_GT(blue, 100);
    }
    COverlayTool::EndActiveTool();
}

INSTANTIATE_TEST_SUITE_P(Scales, TrackDraw, ::testing::Values(1.0, 2.0));

TEST_F(TrackTest, OnlySectionsInTheViewAreProjectedAndDrawn)
{
    tessatest::CTestChartView chart(400, 300);
    ASSERT_TRUE(chart.IsOpen());
    CRasterleafView& view = *chart.view;
    // From the expectations, the near track at latitude 8, longitude 0 lies in the view and the
    // far one at 15, 15 does not. Both get display list entries, but only the near one's ten
    // points are projected.
    view.GoToPosition(8, 0, 0);
    view.ZoomAboutCentre(-1);
    view.ZoomAboutCentre(-1);
    auto far = std::make_unique<COverlayTrack>();
    auto near = std::make_unique<COverlayTrack>();
    for (int i = 0; i < 10; ++i) {
        far->AddPoint(CTrackPoint{15 + i * 0.01, 15, kT0 + i, 0, 0}, false);
        near->AddPoint(CTrackPoint{8 + i * 0.01, 0, kT0 + i, 0, 0}, false);
    }
    COverlayTrack* farTrack = manager().AddTrack(std::move(far));
    COverlayTrack* nearTrack = manager().AddTrack(std::move(near));
    // Notifies a change on each track's sections before the view draws.
    farTrack->NotifySections(COverlayObject::kChanged);
    nearTrack->NotifySections(COverlayObject::kChanged);
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        view.Draw(painter, QRectF(0, 0, 400, 300));
    }
    auto find = [&](const COverlayObject* object) -> const COverlayDisplayList::Entry* {
        for (const auto& [key, entry] : view.DisplayedOverlays().Entries())
            if (entry.object == object)
                return &entry;
        return nullptr;
    };
    const auto* farEntry = find(farTrack->Sections()[0].get());
    const auto* nearEntry = find(nearTrack->Sections()[0].get());
    ASSERT_NE(farEntry, nullptr);
    ASSERT_NE(nearEntry, nullptr);
    EXPECT_TRUE(farEntry->record.screenPoints.empty());
    EXPECT_EQ(nearEntry->record.screenPoints.size(), 10u);
    // Clears the shared manager while the local chart view is still alive, ahead of TearDown.
    manager().ClearForTesting();
}
