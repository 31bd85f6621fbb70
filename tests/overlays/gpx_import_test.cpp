// GPX import of marks, routes and tracks: files from other programs, round trips of
// our own exports, and hostile values that must never reach a store.
#include "foundation/events/Heartbeat.h"
#include "foundation/jobs/JobPorts.h"
#include "foundation/jobs/ProgressWatch.h"
#include "foundation/notify/StatusLine.h"
#include "foundation/util/Xml.h"
#include "overlays/gpx/GpxFile.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/OverlayMark.h"
#include "overlays/model/OverlayRoute.h"
#include "overlays/model/OverlayTrack.h"
#include "overlays/model/SaveAllData.h"
#include "overlays/model/TrackManager.h"
#include "support/CountingAllocator.h"
#include "support/FixedClock.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Allocation failures on demand: once armed on a thread, that thread's
// allocation after `t_failAfter` more fails, and the `t_failRun` - 1 after it.
thread_local long t_failAfter = -1;
// Counts down at each failure; while it stays above zero the next allocation is made to fail as
// well, so a run of 3 fails three allocations in a row on the armed thread.
thread_local long t_failRun = 0;
// Every thrown bad_alloc on any thread adds one; it is atomic because the reading job allocates on
// its own thread.
std::atomic<int> g_failures{0};
// The stage whose beginning arms it (on the stage's thread), the count and
// the run; and a stage that arms one more failure after the first.
std::atomic<const char*> g_armStage{nullptr};
// Copied into the thread-locals when the armed stage begins: the skip into `t_failAfter` and the
// run into `t_failRun`.
std::atomic<long> g_armSkip{0};
std::atomic<long> g_armRun{1};
// Armed only after a first failure has been counted, and then for a single allocation.
std::atomic<const char*> g_thenStage{nullptr};
// Counts the beginnings of the "make" stage, which the import reports once for each slice of
// objects it makes.
std::atomic<int> g_slices{0};
// The stage running when the allocation failed (a count may run past its stage).
std::atomic<const char*> g_stageNow{nullptr};
// Keeps only the stage of the first failure: a later failure finds it set and leaves it alone.
std::atomic<const char*> g_failedIn{nullptr};

// Installed with SetGPXImportStageHookForTesting and called with each stage's name as it begins.
// It arms on the calling thread's own thread-locals, so a failure hits only the thread that runs
// that stage.
void StageHook(const char* stage)
{
    // The import has given its memory back: nothing fails after it.
    if (std::strcmp(stage, "released") == 0) {
        t_failAfter = -1;
        return;
    }
    // Recorded before arming, so a failure that this call arms is charged to this stage.
    g_stageNow = stage;
    if (std::strcmp(stage, "make") == 0)
        ++g_slices;
    const char* armed = g_armStage.load();
    // The exchange clears the stage as it arms it, so a stage that begins again (such as "make"
    // for each slice) or on another thread does not arm a second time.
    if (armed && std::strcmp(stage, armed) == 0 && g_armStage.compare_exchange_strong(armed, nullptr)) {
        t_failAfter = g_armSkip.load();
        t_failRun = g_armRun.load();
    }
    const char* then = g_thenStage.load();
    // The `g_failures > 0` check leaves this armed stage waiting until the first failure has
    // happened, and the exchange lets it fire only once.
    if (then && g_failures > 0 && std::strcmp(stage, then) == 0 &&
        g_thenStage.compare_exchange_strong(then, nullptr)) {
        t_failAfter = 0;
        t_failRun = 1;
    }
}

// Called before each allocation through `gBeforeAllocation`. With `t_failAfter` at 2, the first
// call leaves 1, the second leaves 0 and the third throws, so the skip counts the allocations that
// succeed first.
void FailArmedAllocation(std::size_t)
{
    // The post-decrement compares the old value with 0 and then leaves -1, which disarms the
    // thread unless the run below sets it back to 0.
    if (t_failAfter >= 0 && t_failAfter-- == 0) {
        if (--t_failRun > 0)
            t_failAfter = 0;
        const char* none = nullptr;
        // Set only when still null, so it names the stage of the first failure of a case.
        g_failedIn.compare_exchange_strong(none, g_stageNow.load());
        ++g_failures;
        throw std::bad_alloc();
    }
}
// The comma expression installs the hook during static initialisation; the bool exists only so
// that this runs before any test.
const bool kFailingOnDemand = (tessatest::gBeforeAllocation = &FailArmedAllocation, true);

// Each test starts from empty singleton managers, its own scratch folder and a save port that only
// counts calls. TearDown undoes every global setting a test may change, so a failing test does not
// leak arming, hooks, pacing or ports into the next one.
class GpxImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMarkManager::Get().ClearForTesting();
        CTrackManager::Get().ClearForTesting();
        dir = tessatest::MakeScratchDir("gpx_import");
        // Imports end by saving all data through this port, so no test writes the real stores
        // unless it installs its own saver.
        InstallPort<ISaveAllPort>(&saver);
    }
    void TearDown() override
    {
        // Disarms only this thread; a job thread's thread-local count is its own.
        t_failAfter = -1;
        SetGPXImportStageHookForTesting(nullptr);
        SetGPXImportPacingForTesting(0, EGPXImportDialog::kDecide);
        CProgressDialogData::FailThreadStartsForTesting(false);
        InstallPort<ISaveAllPort>(nullptr);
        CMarkManager::Get().ClearForTesting();
        CTrackManager::Get().ClearForTesting();
        // Tests that turn recording on would otherwise leave a recorded track expected in later
        // tests.
        CTrackManager::Settings().doRecordTrack = false;
        fs::remove_all(dir);
    }
    std::string Write(const std::string& text)
    {
        // Each call overwrites the same file, which is why the status messages the tests expect
        // name "in.gpx".
        std::string path = dir + "/in.gpx";
        // Binary mode keeps NUL bytes, byte-order marks and UTF-16 text byte for byte.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // These return references to the managers' own vectors, so they show every change a later
    // import makes.
    static const std::vector<std::unique_ptr<COverlayMark>>& Marks() { return CMarkManager::Get().Marks(); }
    static const std::vector<std::unique_ptr<COverlayRoute>>& Routes()
    {
        return CMarkManager::Get().Routes();
    }
    static const std::vector<std::unique_ptr<COverlayTrack>>& Tracks()
    {
        return CTrackManager::Get().Tracks();
    }
    // The objects the stores' test file holds, and nothing else.
    static void ExpectHarbourOutAndLog()
    {
        // A fatal assertion here returns only from this helper; callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(Marks().size(), 1u);
        EXPECT_EQ(Marks()[0]->GetName(), "Harbour");
        ASSERT_EQ(Routes().size(), 1u);
        EXPECT_EQ(Routes()[0]->GetName(), "Out");
        EXPECT_EQ(Routes()[0]->PointCount(), 3u);
        ASSERT_EQ(Tracks().size(), 1u);
        EXPECT_EQ(Tracks()[0]->GetName(), "Log");
        EXPECT_EQ(Tracks()[0]->PointCount(), 4u);
    }

    tessatest::CFixedClock clock;
    std::string dir;
    // Every import ends by saving all data.
    struct CountingSaver : ISaveAllPort
    {
        // The comma expression counts every call and then reports success unless `fail` is set.
        bool SaveAllData(std::string*) override { return ++saves, !fail; }
        int saves = 0;
        bool fail = false;
    } saver;
};

// Expected values for one imported track; `first` and `last` are the times of its first and last
// points, and 0 means its points carry no time.
struct CTrackRow
{
    std::string name;
    size_t points; // for a thinned track: the points in the file
    double first = 0, last = 0;
    // When set, the track must end with fewer points than `points`, rather than exactly that many.
    bool thinned = false;
};

// Each file from the shared test data is imported into empty stores; its tracks, mark names and
// route point counts must match the table in store order, and a second import of the same file
// must add nothing.
TEST_F(GpxImportTest, ReadsFilesFromOtherPrograms)
{
    const struct
    {
        const char* file;
        std::vector<std::string> marks;
        std::vector<size_t> route_points;
        std::vector<CTrackRow> tracks;
    } cases[] = {
        {"gpx1.1_with_all_fields.gpx",
         {"example name", ""},
         {3, 2},
         {{"example name t", 1, 1357041604, 1357041604}, {"", 0}}},
        {"korita-zbevnica.gpx",
         {"001", "002"},
         {},
         {{"03-OCT-10", 0},
          {"03-OCT-10 #2", 358, 0, 0, true},
          {"ACTIVE LOG", 176, 1286098590, 1286103142},
          {"ACTIVE LOG #2", 337, 1286103430, 1286111971}}},
        {"route.gpx", {}, {55}, {}},
        {"track-with-empty-segment.gpx", {}, {}, {{"2013-07-06T14:59:00Z", 9, 1373131586, 1373131662}}},
        {"unicode_with_bom.gpx", {"test"}, {}, {}},
        {"unicode_with_bom_noencoding.gpx", {"bom noencoding \xC5\x91"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = tessatest::TestDataFile(std::string("gpx/") + c.file);
        // GTEST_SKIP returns from the whole test, so the detailed checks after the loop are
        // skipped as well.
        if (path.empty())
            GTEST_SKIP() << "../shared/testdata/gpx not found; skipping";
        CMarkManager::Get().ClearForTesting();
        CTrackManager::Get().ClearForTesting();
        saver.saves = 0;
        EXPECT_TRUE(ImportGPXFile(path));
        // One import, one save through the counting port.
        EXPECT_EQ(saver.saves, 1);
        ASSERT_EQ(Tracks().size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            const COverlayTrack& t = *Tracks()[i];
            const CTrackRow& row = c.tracks[i];
            SCOPED_TRACE(row.name);
            EXPECT_EQ(t.GetName(), row.name);
            EXPECT_TRUE(row.thinned ? t.PointCount() < row.points : t.PointCount() == row.points)
                << t.PointCount();
            for (const CTrackPoint& p : t.AllPoints()) {
                // Holds for every point of every track in these files.
                EXPECT_TRUE(p.altitude > 10 && p.altitude < 2000) << p.altitude;
                // A track's points carry a time exactly when its row gives a first time; a track
                // with no points passes trivially.
                EXPECT_EQ(p.time != 0, row.first != 0);
            }
            if (row.first != 0) {
                EXPECT_EQ(t.FirstPoint().time, row.first);
                EXPECT_EQ(t.LastPoint().time, row.last);
            }
        }
        std::vector<std::string> names;
        for (const auto& m : Marks())
            names.push_back(m->GetName());
        EXPECT_EQ(names, c.marks);
        std::vector<size_t> points;
        for (const auto& r : Routes())
            points.push_back(r->PointCount());
        EXPECT_EQ(points, c.route_points);
        // A second import of the same file adds nothing.
        EXPECT_TRUE(ImportGPXFile(path));
        EXPECT_EQ(Marks().size(), c.marks.size());
        EXPECT_EQ(Routes().size(), c.route_points.size());
        EXPECT_EQ(Tracks().size(), c.tracks.size());
    }

    // The details of one full waypoint and one route.
    CMarkManager::Get().ClearForTesting();
    // Only the marks are cleared: the last file in the table has no tracks, so the track store is
    // empty before this import and holds this file's two tracks after it.
    ASSERT_TRUE(ImportGPXFile(tessatest::TestDataFile("gpx/gpx1.1_with_all_fields.gpx")));
    const COverlayMark& m = *Marks().front();
    EXPECT_DOUBLE_EQ(m.GetLatitude(), 12.3);
    EXPECT_DOUBLE_EQ(m.GetLongitude(), 45.6);
    EXPECT_EQ(m.GetCreated(), 1357092180);
    // The description is the waypoint's desc and cmt joined by a space.
    EXPECT_EQ(m.GetDescription(), "example desc example cmt");
    EXPECT_EQ(m.GetLink(), "http://link3");
    EXPECT_EQ(m.GetCategory(), "example type");
    ASSERT_EQ(Tracks().size(), 2u);
    EXPECT_FLOAT_EQ(Tracks()[0]->FirstPoint().altitude, 11.1f);
    EXPECT_EQ(Tracks()[0]->GetDescription(), "example desc t example cmt t");
    CMarkManager::Get().ClearForTesting();
    ASSERT_TRUE(ImportGPXFile(tessatest::TestDataFile("gpx/route.gpx")));
    ASSERT_EQ(Routes().size(), 1u);
    // Route points keep their own names and are stored as route points, not as ordinary marks.
    EXPECT_EQ(Routes()[0]->Points().front()->GetName(), "#001");
    EXPECT_EQ(Routes()[0]->Points().back()->GetName(), "#055");
    EXPECT_TRUE(Routes()[0]->Points().front()->IsRoutePoint());
    CMarkManager::Get().ClearForTesting();
    ASSERT_TRUE(ImportGPXFile(tessatest::TestDataFile("gpx/unicode_with_bom.gpx")));
    EXPECT_EQ(Marks().front()->GetCreated(), 1464343727);
}

TEST_F(GpxImportTest, ExportThenImportUpdatesTheSameObjects)
{
    // The same round trip runs in a locale whose decimal separator is a comma; a locale that is
    // not installed makes setlocale return null and is skipped.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale))
            continue;
        SCOPED_TRACE(locale);
        CMarkManager::Get().ClearForTesting();
        auto mark = std::make_unique<COverlayMark>();
        // The name and the link carry characters that XML must escape, so the export has to escape
        // them and the import has to restore them.
        mark->SetName("Anchorage & <bay>");
        mark->SetPosition(43.5, -179.25);
        mark->SetRadii(20, 1040);
        mark->SetDescription("Lunch stop");
        mark->SetLink("http://x/?a=1&b=\"2\"");
        COverlayMark* m = CMarkManager::Get().AddMark(std::move(mark));
        auto route = std::make_unique<COverlayRoute>();
        route->SetName("Out");
        route->GetLineStyle().pattern = CLineStyle::kDot;
        route->GetLineStyle().width = 4.5f;
        {
            // The three points are added while the scope object lives; the scope ends before the
            // route is handed to the manager.
            CMarkManager::RoutePointScope scope;
            for (int i = 0; i < 3; ++i) {
                auto p = std::make_unique<COverlayMark>();
                // Points P0, P1 and P2 at latitudes 10, 11 and 12, so `Points()[2]` has latitude
                // 12.
                p->SetName(std::string(1, 'P').append(std::to_string(i)));
                p->SetPosition(10 + i, 20.125);
                route->AddPoint(std::move(p));
            }
        }
        COverlayRoute* r = CMarkManager::Get().AddRoute(std::move(route));
        std::string marks = dir + "/marks.gpx", routes = dir + "/routes.gpx";
        ASSERT_TRUE(ExportMarksGPXFile(marks));
        ASSERT_TRUE(ExportRoutesGPXFile(routes));

        // Local edits and a deletion are undone by importing the export.
        m->SetName("changed");
        m->SetRadii(0, 0);
        m->MarkDeleted();
        // The route loses its points; the import must bring back all three.
        r->Clear();
        ASSERT_TRUE(ImportGPXFile(marks));
        ASSERT_TRUE(ImportGPXFile(routes));
        ASSERT_EQ(Marks().size(), 1u);
        ASSERT_EQ(Routes().size(), 1u);
        EXPECT_FALSE(m->IsDeleted());
        EXPECT_EQ(m->GetName(), "Anchorage & <bay>");
        EXPECT_DOUBLE_EQ(m->GetLongitude(), -179.25);
        EXPECT_EQ(m->GetInnerRadius(), 20);
        EXPECT_EQ(m->GetOuterRadius(), 1040);
        EXPECT_EQ(m->GetLink(), "http://x/?a=1&b=\"2\"");
        EXPECT_EQ(m->GetDescription(), "Lunch stop");
        EXPECT_EQ(r->GetName(), "Out");
        ASSERT_EQ(r->PointCount(), 3u);
        EXPECT_DOUBLE_EQ(r->Points()[2]->GetLatitude(), 12);
        EXPECT_DOUBLE_EQ(r->Points()[2]->GetLongitude(), 20.125);
        EXPECT_EQ(r->GetLineStyle().pattern, CLineStyle::kDot);
        EXPECT_FLOAT_EQ(r->GetLineStyle().width, 4.5f);

        // The same file again, without sync tags, adds nothing either.
        std::string copy = dir + "/copy.gpx";
        // The names differ from the stored ones only in letter case, so the duplicate check has to
        // ignore case and match the route by its points.
        std::ofstream(copy)
            << "<gpx><wpt lat='43.5' lon='-179.25'><name>ANCHORAGE &amp; &lt;BAY&gt;</name></wpt>"
               "<rte><name>out</name><rtept lat='10' lon='20.125'><name>p0</name></rtept>"
               "<rtept lat='11' lon='20.125'><name>P1</name></rtept>"
               "<rtept lat='12' lon='20.125'><name>P2</name></rtept></rte></gpx>";
        ASSERT_TRUE(ImportGPXFile(copy));
        EXPECT_EQ(Marks().size(), 1u);
        EXPECT_EQ(Routes().size(), 1u);
        // Leaves the process in the C locale for the next round and for later tests.
        std::setlocale(LC_ALL, "C");
    }
}

TEST_F(GpxImportTest, TracksUpdateByIdAndLeaveTheRecordingAlone)
{
    CTrackManager& manager = CTrackManager::Get();
    // Points 10 s apart with latitude 50 + i/1000, longitude 10 + i²/100000 and altitude i; 70
    // points stay below the 101 points that could be thinned.
    auto make = [](const std::string& name, int n) {
        auto track = std::make_unique<COverlayTrack>();
        track->SetName(name);
        for (int i = 0; i < n; ++i)
            track->AddPoint(CTrackPoint{50 + i * 1e-3, 10 + i * i * 1e-5, 1600000000.0 + 10 * i, float(i), 0},
                            false);
        return track;
    };
    COverlayTrack* morning = manager.AddTrack(make("Morning", 70));
    morning->SetCategory("Log");
    const std::vector<CTrackPoint> exported = morning->AllPoints();
    // Appended rather than added, and reported as the recorded track once recording is turned on
    // below.
    COverlayTrack* recorded = manager.AppendTrack(make("Recorded", 5));
    CTrackManager::Settings().doRecordTrack = true;
    ASSERT_EQ(manager.RecordedTrack(), recorded);
    const std::string path = dir + "/tracks.gpx";
    ASSERT_TRUE(ExportTracksGPXFile(path));

    // A deletion is undone; points recorded since the export are kept.
    manager.DeleteTrack(morning);
    recorded->AddPoint(CTrackPoint{51, 11, 1700000000, 0, 0}, false);
    // Importing the same export twice must leave the same state both times.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(ImportGPXFile(path));
        ASSERT_EQ(Tracks().size(), 2u);
        // The deleted track comes back as the same object at the same index, not as a new copy.
        EXPECT_EQ(Tracks()[0].get(), morning);
        EXPECT_EQ(manager.RecordedTrack(), recorded);
        // The recorded track keeps its sixth point: the five-point export does not overwrite it.
        EXPECT_EQ(recorded->PointCount(), 6u);
        EXPECT_FALSE(morning->IsDeleted());
        EXPECT_EQ(morning->GetName(), "Morning");
        EXPECT_EQ(morning->GetCategory(), "Log");
        const std::vector<CTrackPoint> points = morning->AllPoints();
        ASSERT_EQ(points.size(), exported.size());
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(points[i].latitude, exported[i].latitude, 1e-9);
            EXPECT_NEAR(points[i].longitude, exported[i].longitude, 1e-9);
            EXPECT_EQ(points[i].time, exported[i].time);
            EXPECT_EQ(points[i].altitude, exported[i].altitude);
        }
    }

    // Without sync tags: a copy of an existing track is dropped, a new
    // track goes before the recorded one.
    const std::string last = "<trkpt lat='50.069' lon='10.04761'/>";
    ASSERT_TRUE(ImportGPXFile(Write("<gpx><trk><name>MORNING</name><trkseg>" + last +
                                    "</trkseg></trk><trk><name>Evening</name><trkseg>" + last +
                                    "</trkseg></trk></gpx>")));
    // "MORNING" matches "Morning" despite the case and is dropped; "Evening" is new and lands at
    // index 1, ahead of the recorded track at index 2.
    ASSERT_EQ(Tracks().size(), 3u);
    EXPECT_EQ(Tracks()[1]->GetName(), "Evening");
    EXPECT_EQ(manager.RecordedTrack(), recorded);
}

TEST_F(GpxImportTest, TrackPointsAreCheckedAndDenseTracksThinned)
{
    // Rows whose points are stored must appear in the track in table order. The rows show what
    // happens to each odd value: the time offset is applied, longitudes of -270 and 360 wrap to 90
    // and 0, and unreadable altitudes or times become 0. Points without a usable latitude or
    // longitude are dropped.
    const struct
    {
        const char* trkpt;
        bool stored;
        double lat = 0, lon = 0, time = 0;
        float altitude = 0;
    } cases[] = {
        {"<trkpt lat='1' lon='2'><ele>-3.5</ele><time>2020-01-02T05:04:05+02:00</time></trkpt>", true, 1, 2,
         1577934245, -3.5f},
        {"<trkpt lat='-90' lon='-270'><ele>1e400</ele><time>2020-13-01T00:00:00Z</time></trkpt>", true, -90,
         90},
        {"<trkpt lat='0' lon='360'><ele>nan</ele><time>99999-01-01T00:00:00Z</time></trkpt>", true, 0, 0},
        {"<trkpt lat='nan' lon='2'/>", false},
        {"<trkpt lat='1'/><trkpt lat='91' lon='2'/><trkpt lat='1' lon='inf'/>", false},
    };
    std::string points;
    for (const auto& c : cases)
        points += c.trkpt;
    ASSERT_TRUE(ImportGPXFile(
        Write("<gpx><trk><name>T</name><trkseg><!-- it's -->" + points + "</trkseg><trkseg/></trk></gpx>")));
    ASSERT_EQ(Tracks().size(), 1u);
    const std::vector<CTrackPoint> stored = Tracks()[0]->AllPoints();
    size_t next = 0;
    for (const auto& c : cases) {
        if (!c.stored)
            continue;
        SCOPED_TRACE(c.trkpt);
        ASSERT_LT(next, stored.size());
        const CTrackPoint& p = stored[next++];
        EXPECT_DOUBLE_EQ(p.latitude, c.lat);
        EXPECT_DOUBLE_EQ(p.longitude, c.lon);
        EXPECT_EQ(p.time, c.time);
        EXPECT_EQ(p.altitude, c.altitude);
    }
    // No stored point is left unmatched by a row.
    EXPECT_EQ(next, stored.size());

    // Track points are taken while the file is parsed; one closed only by
    // its segment's end tag still counts, in document order.
    const struct
    {
        const char* gpx;
        std::vector<double> latitudes;
    } shapes[] = {
        {"<gpx><trk><trkseg><trkpt lat='1' lon='0'/><trkpt lat='2' lon='0'></trkpt></trkseg>"
         "<trkseg><trkpt lat='3' lon='0'><ele>1</ele></trkseg></trk></gpx>",
         {1, 2, 3}},
        {"<gpx><trk><TRKSEG><trkpt lat='1' lon='0'><!-- </trkseg> --></trkpt>"
         "<![CDATA[<trkpt lat='9' lon='9'/>]]><x:TrkPt lat='2' lon='0'/></trkseg></trk></gpx>",
         {1, 2}},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.gpx);
        CTrackManager::Get().ClearForTesting();
        ASSERT_TRUE(ImportGPXFile(Write(shape.gpx)));
        ASSERT_EQ(Tracks().size(), 1u);
        std::vector<double> latitudes;
        for (const CTrackPoint& p : Tracks()[0]->AllPoints())
            latitudes.push_back(p.latitude);
        EXPECT_EQ(latitudes, shape.latitudes);
    }

    // At least 101 points less than 5 s apart are thinned, as on load. The
    // span runs between the first and the last point with a time; points
    // without one at either end (here: the first `untimed` and the last
    // `untimed` points) do not shorten it.
    const struct
    {
        int points;
        int interval;
        bool thinned;
        int untimed = 0;
    } dense[] = {{100, 1, false},      {101, 1, true},       {101, 6, false},
                 {1000, 10, false, 1}, {1000, 10, false, 3}, {1001, 10, true, 500}};
    // With 1001 points and 500 untimed at each end, only point 500 has a time, so the span is zero
    // and the track is thinned to 2 points. With 1000 points 10 s apart and 1 or 3 untimed at each
    // end, the spacing stays well above 5 s.
    for (const auto& d : dense) {
        CTrackManager::Get().ClearForTesting();
        std::string text = "<gpx><trk><name>Line</name><trkseg>";
        for (int i = 0; i < d.points; ++i)
            text += "<trkpt lat='" + std::to_string(50 + i) + "e-5' lon='10'>" +
                    (i < d.untimed || i >= d.points - d.untimed
                         ? ""
                         : "<time>" + FormatXmlTime(1600000000.0 + i * d.interval) + "</time>") +
                    "</trkpt>";
        ASSERT_TRUE(ImportGPXFile(Write(text + "</trkseg></trk></gpx>")));
        ASSERT_EQ(Tracks().size(), 1u);
        // A thinned track is left with two points; any other keeps every point in the file.
        EXPECT_EQ(Tracks()[0]->PointCount(), d.thinned ? 2u : size_t(d.points))
            << d.interval << " " << d.untimed;
    }
}

// Counts what reaches the status line.
struct CStatusCounter : IStatusLineView
{
    void ShowStatusText(const std::string& text) override { shown.push_back(text); }
    void HideStatusLine() override {}
    std::vector<std::string> shown;
};

TEST_F(GpxImportTest, FailedImportsImportAndSaveNothingAndSayWhy)
{
    // A complete file of 5 waypoints, a 5-point route and a 1000-point track; the cases below cut
    // it at chosen places.
    std::string whole = "<?xml version='1.0'?>\n<gpx>";
    for (const char* name : {"P", "Q", "R", "S", "T"})
        whole += std::string("<wpt lat='1' lon='2'><name>") + name + "</name></wpt>";
    whole += "<rte>";
    for (int i = 0; i < 5; ++i)
        whole += "<rtept lat='" + std::to_string(i) + "' lon='1'/>";
    whole += "</rte><trk><trkseg>";
    for (int i = 0; i < 1000; ++i)
        whole += "<trkpt lat='" + std::to_string(i % 80) + "' lon='" + std::to_string(i % 3) + "'/>";
    whole += "</trkseg></trk>\n</gpx>\n";
    // Takes the text before the first occurrence of the mark.
    auto before = [&](const std::string& mark) { return whole.substr(0, whole.find(mark)); };
    const struct
    {
        std::string text;
        const char* why;
    } cases[] = {
        {before("<name>T"), "cut short"},
        {before("<rtept lat='3'"), "cut short"},
        {before("<trkpt lat='20' lon='1'"), "cut short"},
        {before("</gpx>"), "cut short"},
        {before("</gpx>") + "</gpx", "cut short"},
        {"<?xml version='1.0'?><gp", "cut short"},
        {"", "not XML"},
        {"<kml><wpt lat='1' lon='2'/></kml>", "not a GPX file"},
        {"<?xml version='1.0' encoding='KOI8-R'?>" + whole.substr(21), "\"KOI8-R\" cannot be read"},
        {std::string("<\0g\0p\0x\0/\0>\0", 12), "UTF-16 without a byte-order mark"},
    };
    CStatusCounter status;
    for (const auto& c : cases) {
        // The last 40 characters show where the text was cut.
        SCOPED_TRACE(c.text.substr(c.text.size() > 40 ? c.text.size() - 40 : 0));
        CMarkManager::Get().ClearForTesting();
        CTrackManager::Get().ClearForTesting();
        saver.saves = 0;
        // Clears any message left from the last round, so the only message counted is the one this
        // import shows.
        ClearStatusMessage();
        SetStatusLineView(&status);
        status.shown.clear();
        const std::string path = Write(c.text);
        EXPECT_FALSE(ImportGPXFile(path));
        SetStatusLineView(nullptr);
        // A refused import leaves every store empty and saves nothing.
        EXPECT_TRUE(Marks().empty() && Routes().empty() && Tracks().empty());
        EXPECT_EQ(saver.saves, 0);
        ASSERT_EQ(status.shown.size(), 1u);
        // The message names the full path of the file and the reason.
        EXPECT_NE(status.shown[0].find(path), std::string::npos) << status.shown[0];
        EXPECT_NE(status.shown[0].find(c.why), std::string::npos) << status.shown[0];
    }
}

TEST_F(GpxImportTest, EncodingsGiveTheMarksOfTheirUTF8Twin)
{
    // A byte-order mark, then each UTF-16 code unit as two bytes in the chosen order; a character
    // outside the basic plane is already two code units in the u16string.
    auto utf16 = [](const std::u16string& text, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            out += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return out;
    };
    const std::u16string utf16_doc = u"<?xml version='1.0' encoding='UTF-16'?><gpx><wpt lat='1' lon='2'>"
                                     u"<name>caf\u00e9 \u00e5 \U0001D11E</name></wpt></gpx>";
    auto doc = [](const std::string& encoding, const std::string& name) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<gpx><wpt lat='1' lon='2'><name>" +
               name + "</name></wpt></gpx>";
    };
    const struct
    {
        std::string file;
        std::string twin; // the name in UTF-8
    } cases[] = {
        {doc("ISO-8859-1", "caf\xE9 \xE5"), "caf\xC3\xA9 \xC3\xA5"},
        {doc("Windows-1252", "\x80 caf\xE9 \x93q\x94"), "\xE2\x82\xAC caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D"},
        {"\xEF\xBB\xBF" + doc("UTF-8", "caf\xC3\xA9"), "caf\xC3\xA9"},
        {utf16(utf16_doc, false), "caf\xC3\xA9 \xC3\xA5 \xF0\x9D\x84\x9E"},
        {utf16(utf16_doc, true), "caf\xC3\xA9 \xC3\xA5 \xF0\x9D\x84\x9E"},
        // No declaration and not UTF-8: the old code page.
        {"<gpx><wpt lat='1' lon='2'><name>caf\xE9 \x80</name></wpt></gpx>", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.twin);
        CMarkManager::Get().ClearForTesting();
        // The UTF-8 twin is imported first, to get the name the import stores for it; the encoded
        // file must then give exactly the same name.
        ASSERT_TRUE(ImportGPXFile(Write(doc("UTF-8", c.twin))));
        const std::string twin = Marks().at(0)->GetName();
        CMarkManager::Get().ClearForTesting();
        ASSERT_TRUE(ImportGPXFile(Write(c.file)));
        ASSERT_EQ(Marks().size(), 1u);
        EXPECT_EQ(Marks()[0]->GetName(), twin);
        // Also pins the UTF-8 path to storing the name unchanged.
        EXPECT_EQ(twin, c.twin);
        EXPECT_DOUBLE_EQ(Marks()[0]->GetLongitude(), 2);
    }
}

TEST_F(GpxImportTest, EveryImportSaysWhatItAddedSkippedAndChanged)
{
    // One character over the text limit, used below both as an attribute and as element text.
    const std::string longText(kMaxXmlText + 1, 'x');
    std::string unplaced;
    // 1200 waypoints without a latitude; the count in the message comes out with a thousands
    // separator.
    for (int i = 0; i < 1200; ++i)
        unplaced += "<wpt lon='1'/>";
    const struct
    {
        std::string file;
        std::vector<std::string> names; // of the marks
        std::string told;               // the one status message
    } cases[] = {
        {std::string("<?xml version='1.0' encoding='UTF-8'?><gpx><wpt lat='1' lon='2'><name>a") + '\0' +
             "b\x01"
             "c\x1B"
             "d\xFF\xFE\te\nf</name></wpt></gpx>",
         {"abcd\te\nf"},
         "Imported 1 mark from in.gpx; removed control characters or broken UTF-8 from 1 text"},
        {"<gpx><wpt lat='1' lon='2'><name>\x01\x1B"
         "caf\xC3\xA9</name><desc>\x02</desc></wpt></gpx>",
         {"caf\xC3\xA9"},
         "Imported 1 mark from in.gpx; removed control characters or broken UTF-8 from 2 texts"},
        {"<gpx><wpt lat='1' lon='2'><name>\xFF\xFE</name></wpt></gpx>",
         {"\xC3\xBF\xC3\xBE"},
         "Imported 1 mark from in.gpx; read as Windows-1252 (it was not UTF-8)"},
        {"<gpx><wpt lat='1' lon='2'><name>A</name></wpt><wpt lat='1' lon='2'><name>a</name></wpt>"
         "<wpt lat='91' lon='2'/><wpt lat='1' lon='400'/><wpt lat='nan' lon='2'/>"
         "<wpt lat='1' lon='2' note='" +
             longText + "'/><wpt lat='3' lon='4'><name>B</name><desc>" + longText +
             "</desc></wpt><rte><rtept lat='1' lon='1'/><rtept lat='91' lon='1'/><rtept lat='2' lon='2'/>"
             "</rte><trk><trkseg><trkpt lat='1' lon='1'/><trkpt lat='1' lon='nan'/></trkseg></trk></gpx>",
         {"A", "B"},
         "Imported 2 marks, 1 route and 1 track from in.gpx; 1 object was there already; skipped 5 points "
         "without a usable position; skipped 1 point whose attributes are over 100,000 characters; left out "
         "1 text over 100,000 characters"},
        {"<gpx></gpx>", {}, "Imported nothing from in.gpx"},
        {"<gpx>" + unplaced + "</gpx>",
         {},
         "Imported nothing from in.gpx; skipped 1,200 points without a usable position"},
    };
    CStatusCounter status;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        CMarkManager::Get().ClearForTesting();
        CTrackManager::Get().ClearForTesting();
        // An earlier failure is replaced by what the next import did.
        SetStatusMessage("The GPX file was not imported, it is cut short: old.gpx");
        SetStatusLineView(&status);
        status.shown.clear();
        // In these cases the import reports success exactly when it stored a mark.
        EXPECT_EQ(ImportGPXFile(Write(c.file)), !c.names.empty());
        SetStatusLineView(nullptr);
        std::vector<std::string> names;
        for (const auto& m : Marks())
            names.push_back(m->GetName());
        EXPECT_EQ(names, c.names);
        ASSERT_EQ(status.shown.size(), 1u);
        EXPECT_EQ(status.shown[0], c.told);
    }
    // A mark brought back by its sync tag counts as imported, and updated.
    COverlayMark* kept = CMarkManager::Get().AddMark(std::make_unique<COverlayMark>());
    kept->SetName("Kept");
    kept->SetPosition(5, 6);
    ASSERT_TRUE(ExportMarksGPXFile(dir + "/marks.gpx"));
    SetStatusLineView(&status);
    EXPECT_TRUE(ImportGPXFile(dir + "/marks.gpx"));
    SetStatusLineView(nullptr);
    EXPECT_EQ(Marks().size(), 1u);
    EXPECT_EQ(status.shown.back(), "Imported 1 mark from marks.gpx; 1 of them updated");
    ClearStatusMessage();
}

TEST_F(GpxImportTest, FieldsAndHostileValues)
{
    const struct
    {
        // Each waypoint is imported alone; a stored one must show these position, radius,
        // description and colour values.
        const char* wpt; // inside <gpx>
        bool stored;
        double lat = 0, lon = 0;
        float inner = 0, outer = 0;
        const char* description = "";
        const char* colour = ""; // "" keeps the default
    } cases[] = {
        {"<wpt lat='1' lon='2'><extensions><xgarmin:WaypointExtension><Proximity>-20</Proximity>"
         "</xgarmin:WaypointExtension></extensions></wpt>",
         true, 1, 2, 20, 1040, "", ""},
        {"<wpt lat='1' "
         "lon='2'><extensions><WaypointExtension><Proximity>1e300</Proximity></WaypointExtension>"
         "</extensions></wpt>",
         true, 1, 2, 0, 1e7f, "", ""},
        {"<wpt lat='1' "
         "lon='2'><extensions><WaypointExtension><Proximity>-1e300</Proximity></WaypointExtension>"
         "</extensions></wpt>",
         true, 1, 2, 1e7f, 1e7f, "", ""},
        {"<wpt lat='1' lon='2'><desc>Lunch stop Source: tsid:ABC</desc><cmt>Lunch stop Source: "
         "tsid:ABC</cmt></wpt>",
         true, 1, 2, 0, 0, "Lunch stop ", ""},
        {"<wpt lat='1' lon='2'><desc>a</desc><cmt>b</cmt><extensions><fill><color>0a0B0c</color></fill>"
         "</extensions></wpt>",
         true, 1, 2, 0, 0, "a b", "0a0b0c"},
        {"<wpt lat='1' lon='2'><extensions><fill><color>zz0000</color></fill></extensions></wpt>", true, 1, 2,
         0, 0, "", ""},
        {"<wpt lat='-90' lon='360'/>", true, -90, 0, 0, 0, "", ""},
        {"<wpt lat='0' lon='-270'/>", true, 0, 90, 0, 0, "", ""},
        {"<wpt lon='2'/>", false},
        {"<wpt lat='nan' lon='2'/>", false},
        {"<wpt lat='1' lon='inf'/>", false},
        {"<wpt lat='0x10' lon='2'/>", false},
        {"<wpt lat='90.5' lon='2'/>", false},
        {"<wpt lat='1' lon='360.5'/>", false},
        {"<wpt lat='1e400' lon='2'/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wpt);
        CMarkManager::Get().ClearForTesting();
        // The comment and the processing instruction before the waypoint must be skipped.
        EXPECT_EQ(ImportGPXFile(Write(std::string("<gpx><!-- it's --><?pi?>") + c.wpt + "</gpx>")), c.stored);
        ASSERT_EQ(Marks().size(), c.stored ? 1u : 0u);
        if (!c.stored)
            continue;
        const COverlayMark& m = *Marks().front();
        EXPECT_DOUBLE_EQ(m.GetLatitude(), c.lat);
        EXPECT_DOUBLE_EQ(m.GetLongitude(), c.lon);
        EXPECT_FLOAT_EQ(m.GetInnerRadius(), c.inner);
        EXPECT_FLOAT_EQ(m.GetOuterRadius(), c.outer);
        EXPECT_EQ(m.GetDescription(), c.description);
        if (*c.colour) {
            char hex[8];
            // Six hex digits and the terminating NUL fill the 8-byte buffer.
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", m.GetColour().GetRed(), m.GetColour().GetGreen(),
                          m.GetColour().GetBlue());
            EXPECT_EQ(std::string(hex), c.colour);
        } else {
            EXPECT_EQ(m.GetColour(), CMarkManager::Settings().defaultMarkColor);
        }
    }

    // Bad route points are skipped, the route keeps the good ones.
    CMarkManager::Get().ClearForTesting();
    ASSERT_TRUE(ImportGPXFile(
        Write("<gpx><rte><number>7</number><rtept lat='1' lon='1'/><rtept lat='x' lon='1'/>"
              "<rtept lat='2' lon='2'/><extensions><line><opacity>7</opacity>"
              "<pattern>dashdotdot</pattern><width>nan</width></line></extensions></rte></gpx>")));
    ASSERT_EQ(Routes().size(), 1u);
    EXPECT_EQ(Routes()[0]->GetName(), "Route #7");
    EXPECT_EQ(Routes()[0]->PointCount(), 2u);
    EXPECT_EQ(Routes()[0]->GetLineStyle().colour.GetAlpha(), 255);
    EXPECT_EQ(Routes()[0]->GetLineStyle().pattern, CLineStyle::kDashDotDot);
    EXPECT_FLOAT_EQ(Routes()[0]->GetLineStyle().width, 2.0f);

    // Nothing usable: false, but the data is still saved.
    saver.saves = 0;
    // Only this well-formed but empty GPX file saves: the non-GPX file and the missing file save
    // nothing, so the count is one.
    EXPECT_FALSE(ImportGPXFile(Write("<gpx></gpx>")));
    EXPECT_FALSE(ImportGPXFile(Write("<notgpx><wpt lat='1' lon='1'/></notgpx>")));
    EXPECT_FALSE(ImportGPXFile(dir + "/missing.gpx"));
    EXPECT_EQ(saver.saves, 1);

    // Our own export of a long track passes 100 MB; files over 1 GiB are
    // refused before anything is read (the padding is sparse).
    const std::string big = Write("<gpx><wpt lat='1' lon='2'/></gpx>");
    // The padding after the closing tag is zero bytes; a file just over 100 MB still imports.
    fs::resize_file(big, 100000001);
    EXPECT_TRUE(ImportGPXFile(big));
    // One byte over the limit is refused.
    fs::resize_file(big, kMaxGPXFileBytes + 1);
    EXPECT_FALSE(ImportGPXFile(big));
}

} // namespace

namespace {

// Saves both stores into a folder as the application does; the tracks'
// save can be made to fail after the marks' has succeeded.
struct CStoreSaver : ISaveAllPort
{
    explicit CStoreSaver(std::string where) : folder(std::move(where)) {}
    bool SaveAllData(std::string*) override
    {
        const bool marks = CMarkManager::Get().SaveStore(folder + "/" + CMarkManager::kStoreFile);
        // `marks` is evaluated before this line, so the marks are saved even when the `&&` stops
        // at `failTracks`.
        return !failTracks && CTrackManager::Get().SaveStore(folder) && marks;
    }
    // Both files' bytes.
    std::string Stores() const
    {
        // A missing file contributes nothing but its '|' separator, so two missing files still
        // differ from two empty ones only by content.
        std::string bytes;
        for (const char* name : {CMarkManager::kStoreFile, CTrackManager::kStoreFile}) {
            std::ifstream in(folder + "/" + name, std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(in), {});
            bytes += '|';
        }
        return bytes;
    }
    std::string folder;
    bool failTracks = false;
};

// A mark, a route and a track with sync tags, saved; and a file that updates
// all three (a track of `trackPoints` points) and adds `newMarks` marks.
std::string SavedObjectsAndTheirUpdate(CStoreSaver& saver, const std::string& path, size_t newMarks,
                                       size_t trackPoints)
{
    auto mark = std::make_unique<COverlayMark>();
    mark->SetName("Harbour");
    mark->SetPosition(50, 1);
    COverlayMark* m = CMarkManager::Get().AddMark(std::move(mark));
    auto route = std::make_unique<COverlayRoute>();
    route->SetName("Out");
    {
        CMarkManager::RoutePointScope scope;
        for (int i = 0; i < 3; ++i) {
            auto p = std::make_unique<COverlayMark>();
            p->SetPosition(50 + i, 1);
            route->AddPoint(std::move(p));
        }
    }
    COverlayRoute* r = CMarkManager::Get().AddRoute(std::move(route));
    auto track = std::make_unique<COverlayTrack>();
    track->SetName("Log");
    for (int i = 0; i < 4; ++i)
        track->AddPoint(CTrackPoint{50 + i * 1e-3, 1, 1600000000.0 + 60 * i, 0, 0}, false);
    COverlayTrack* t = CTrackManager::Get().AddTrack(std::move(track));
    // Each object's sync id is asked for before the stores are saved, and the tags below are
    // formatted from these same objects.
    for (CSyncable* object : std::initializer_list<CSyncable*>{m, r, t})
        object->GetSyncId();
    auto tag = [](CSyncable& object) { return "<src>" + object.FormatSyncTag() + "</src>"; };
    EXPECT_TRUE(saver.SaveAllData(nullptr));
    std::ofstream out(path, std::ios::binary);
    out << "<gpx><wpt lat='51' lon='2'><name>Moved</name>" << tag(*m) << "</wpt>\n";
    for (size_t i = 0; i < newMarks; ++i)
        out << "<wpt lat='" << 10 + i * 1e-4 << "' lon='20'><name>New " << i
            << "</name><sym>Flag</sym></wpt>\n";
    out << "<rte><name>Back</name>" << tag(*r)
        << "<rtept lat='1' lon='1'/><rtept lat='2' lon='2'/></rte>\n<trk><name>Log 2</name>" << tag(*t)
        << "<trkseg>";
    for (size_t i = 0; i < trackPoints; ++i)
        out << "<trkpt lat='" << 40 + i * 1e-4 << "' lon='3'><time>" << FormatXmlTime(1700000000.0 + 60 * i)
            << "</time></trkpt>\n";
    out << "</trkseg></trk></gpx>\n";
    return saver.Stores();
}

} // namespace

TEST_F(GpxImportTest, AnImportTheStoresCannotSaveIsTakenBackWhole)
{
    CStoreSaver stores(dir);
    InstallPort<ISaveAllPort>(&stores);
    const std::string path = dir + "/update.gpx";
    // Three new marks and a five-point track; `before` holds the stores as saved.
    const std::string before = SavedObjectsAndTheirUpdate(stores, path, 3, 5);
    CStatusCounter status;
    SetStatusLineView(&status);
    // The marks' store took the import; the tracks' did not: both are
    // written again as they were, and the managers hold what they held.
    stores.failTracks = true;
    EXPECT_FALSE(ImportGPXFile(path));
    ASSERT_FALSE(status.shown.empty());
    EXPECT_EQ(status.shown.back(), "The GPX file was not imported, the marks, routes and tracks could not be "
                                   "saved with it: " +
                                       path);
    stores.failTracks = false;
    EXPECT_EQ(stores.Stores(), before);
    // A second save from the managers must still give the same bytes, so the managers hold the old
    // objects too.
    ASSERT_TRUE(stores.SaveAllData(nullptr));
    EXPECT_EQ(stores.Stores(), before);
    ASSERT_NO_FATAL_FAILURE(ExpectHarbourOutAndLog());

    // Saved, the same file updates all three in place.
    const COverlayMark* harbour = Marks()[0].get();
    const COverlayTrack* log = Tracks()[0].get();
    EXPECT_TRUE(ImportGPXFile(path));
    SetStatusLineView(nullptr);
    EXPECT_EQ(status.shown.back(),
              "Imported 4 marks, 1 route and 1 track from update.gpx; 3 of them updated");
    EXPECT_NE(stores.Stores(), before);
    ASSERT_EQ(Marks().size(), 4u);
    EXPECT_EQ(Marks()[0].get(), harbour);
    EXPECT_EQ(harbour->GetName(), "Moved");
    EXPECT_EQ(Routes()[0]->GetName(), "Back");
    EXPECT_EQ(Routes()[0]->PointCount(), 2u);
    ASSERT_EQ(Tracks().size(), 1u);
    // The track is updated in place: the same object now holds the file's five points.
    EXPECT_EQ(Tracks()[0].get(), log);
    EXPECT_EQ(log->PointCount(), 5u);
    InstallPort<ISaveAllPort>(nullptr);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Marks builds with address or thread sanitizers, whose reserved address space would overrun the
// limits below.
#define TESSA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSA_SANITIZED 1
#endif
#endif

namespace {

// The address space the process holds now, in bytes.
size_t AddressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

} // namespace

// Under address-space limits that let the import run out of memory at every
// stage (reading, making the objects, joining them, saving), it is either
// imported whole or both stores stay byte for byte as they were, and the
// managers with them; the process goes on either way.
TEST_F(GpxImportTest, AnImportThatRunsOutOfMemoryLeavesTheStoresAsTheyWere)
{
#ifdef TESSA_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the limits";
#else
    CStoreSaver stores(dir);
    InstallPort<ISaveAllPort>(&stores);
    const std::string path = dir + "/large.gpx";
    // 60,000 new marks and a 20,000-point track make the import large enough to run out of memory
    // under the smaller limits.
    const std::string before = SavedObjectsAndTheirUpdate(stores, path, 60000, 20000);
    int refused = 0, imported = 0;
    // Each limit runs in its own child process, so a run that exhausts memory cannot harm the test
    // process or the next limit.
    for (size_t megabytes : {16, 28, 34, 38, 42, 46, 512}) {
        SCOPED_TRACE(megabytes);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The limit is the child's current address space plus the given mebibytes; 16 gives 16
            // << 20 = 16,777,216 extra bytes.
            const rlim_t bytes = AddressSpaceBytes() + (megabytes << 20);
            struct rlimit limit
            {
                bytes, bytes
            };
            ::setrlimit(RLIMIT_AS, &limit);
            CStatusCounter status;
            SetStatusLineView(&status);
            // _exit leaves the child without running destructors or the test framework's exit
            // handling. Code 10 is a whole import: 60,001 marks (the moved one and 60,000 new) and
            // the track's 20,000 points.
            if (ImportGPXFile(path))
                ::_exit(Marks().size() == 60001 && Tracks()[0]->PointCount() == 20000 ? 10 : 1);
            // Code 11 is a refusal that said so, with managers and stores as they were; any other
            // outcome exits with 1 or 2.
            const bool told =
                !status.shown.empty() && status.shown.back().find("was not imported") != std::string::npos;
            const bool same = Marks().size() == 1 && Marks()[0]->GetName() == "Harbour" &&
                              Routes()[0]->PointCount() == 3 && Tracks()[0]->PointCount() == 4;
            ::_exit(told && same && stores.Stores() == before ? 11 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A crash or abort in the child fails here instead of exiting with a code.
        ASSERT_TRUE(WIFEXITED(status)) << "the import ended the process";
        const int code = WEXITSTATUS(status);
        EXPECT_TRUE(code == 10 || code == 11) << code;
        imported += code == 10;
        refused += code == 11;
    }
    // Both outcomes must occur over the listed limits, so the limits reach from refusal to a whole
    // import.
    EXPECT_GT(refused, 0);
    EXPECT_GT(imported, 0);
    InstallPort<ISaveAllPort>(nullptr);
#endif
}

namespace {

// Shows no window: ticks the heartbeat and then the dialog's timer until the
// dialog ends, pressing Cancel at a chosen tick; with `failTimer` the dialog's
// ticks run out of memory at their first allocation.
struct CTickingOpener : IProgressDialogOpener, IProgressView
{
    progress_dialog* OpenProgressDialog(QWidget*, std::shared_ptr<CProgressDialogData> data,
                                        const std::string& text) override
    {
        message = text;
        CProgressWatch watch(data, text, this);
        watch.Start();
        for (int ticks = 0; ticks < 50000000; ++ticks) {
            // Cancel is pressed at the chosen tick, or at each tick once the last message shown
            // begins with `cancelOn`.
            if (ticks == cancelAt ||
                (!cancelOn.empty() && !shown.empty() && shown.back().rfind(cancelOn, 0) == 0))
                watch.Cancel();
            CHeartbeat::Tick();
            if (failTimer)
                t_failAfter = g_failures == 0 ? 0 : -1;
            const bool ended = watch.OnTimer();
            if (failTimer)
                t_failAfter = -1;
            if (ended)
                return nullptr;
        }
        watch.FinishBlocking();
        return nullptr;
    }
    void ShowMessage(const std::string& text) override { shown.push_back(text); }
    void SetBar(double) override {}
    void ShowTimeLabel(bool) override {}
    void SetTimeText(const std::string&) override {}
    void DisableCancel() override { shown.push_back("Cancel disabled"); }
    std::string message;
    std::vector<std::string> shown;
    int cancelAt = -1;
    std::string cancelOn; // Cancel once a message that begins so is shown
    bool failTimer = false;
};

} // namespace

// An allocation that fails at any stage (reading on this thread or the job's,
// making the objects at once or a slice at a tick, matching, joining, saving,
// the dialog's own tick) refuses the import with a message; the managers and
// both stores stay as they were, and the same file imports whole afterwards.
// Neither the reading thread's handlers (every allocation of that thread
// failing) nor the memory given back at the end may need memory. An object
// whose snapshot cannot be read back leaves its store unsaved, and is told.
TEST_F(GpxImportTest, AnImportThatRunsOutOfMemoryAtAnyStageIsRefusedAndTakenBack)
{
    CStoreSaver stores(dir);
    InstallPort<ISaveAllPort>(&stores);
    CTickingOpener opener;
    SetGPXImportStageHookForTesting(&StageHook);
    // Slices of two objects, with the dialog shown, so the stages run at timer ticks as well as at
    // once.
    SetGPXImportPacingForTesting(2, EGPXImportDialog::kAlways);
    const std::string path = dir + "/update.gpx";
    const std::string large = "it is too large", memory = "out of memory",
                      unsaved = "the marks, routes and tracks could not be saved with it (out of memory)";
    // What the refusal says follows from where the allocation failed. A
    // count that outlasts its stage's allocations (they differ from build to
    // build) fails in a later stage.
    const std::vector<std::string> stages = {"read", "make", "match", "join", "save"};
    // Maps the stage of the first failure to the reason the status line must give; a failed "make"
    // gives "out of memory" only when it runs in slices under the dialog.
    auto why = [&](const std::string& failedIn, bool withDialog) -> const std::string& {
        if (failedIn == "join" || (failedIn == "make" && withDialog))
            return memory; // building the message, or a slice at a tick
        return failedIn == "save" ? unsaved : large;
    };
    // Appended when taking the import back itself runs out of memory.
    const std::string marksLost = ", and the marks and routes it changed could not be put back as they were "
                                  "(their file was not saved over)";
    // So large that the run does not end during the import: every later allocation of the armed
    // thread fails.
    constexpr long kAll = 1L << 40;
    const struct
    {
        const char* stage; // "dialog": the dialog's timer
        long skip;         // allocations that succeed first
        bool withDialog;
        const char* then = nullptr; // fails its first allocation too
        long run = 1;               // allocations that fail in a row
    } cases[] = {
        {"read", 0, false},
        {"read", 60, false},
        {"make", 0, false},
        {"make", 9, false},
        {"match", 0, false},
        {"match", 20, false},
        {"match", 40, false},
        {"match", 45, false},
        {"join", 0, false},
        {"join", 5, false},
        {"save", 0, false},
        {"save", 20, false},
        {"read", 0, true},
        {"make", 3, true},
        {"match", 30, true},
        {"save", 0, true},
        {"dialog", 0, true},
        {"read", 0, true, nullptr, kAll},
        {"read", 60, true, nullptr, kAll}, // the tree half built when the reading thread's memory runs out

        {"make", 3, true, "release"},
        {"save", 0, true, "release"},
        {"join", 0, false, "take back"},
        {"save", 0, false, "take back"},
        {"save", 0, true, "take back"},
    };
    CStatusCounter status;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stage) + " " + std::to_string(c.skip) + (c.withDialog ? " dialog" : "") +
                     (c.then ? std::string(" then ") + c.then : "") + (c.run > 1 ? " all" : ""));
        // A second failure while taking back leaves the changed marks unrestored, and the row
        // checks that instead of a clean refusal.
        const bool lost = c.then && std::strcmp(c.then, "take back") == 0;
        CMarkManager::Get().ClearForTesting();
        CTrackManager::Get().ClearForTesting();
        // The managers were cleared, so each row saves fresh objects and writes a fresh update
        // file.
        const std::string before = SavedObjectsAndTheirUpdate(stores, path, 3, 5);
        InstallPort<IProgressDialogOpener>(c.withDialog ? &opener : nullptr);
        opener.failTimer = std::strcmp(c.stage, "dialog") == 0;
        g_failures = 0;
        g_failedIn = nullptr;
        g_armSkip = c.skip;
        g_armRun = c.run;
        g_thenStage = c.then;
        // The dialog row arms no stage: the opener fails the tick's allocation instead.
        g_armStage = opener.failTimer ? nullptr : c.stage;
        SetStatusLineView(&status);
        status.shown.clear();
        if (c.withDialog)
            ImportGPXFileWithProgress(nullptr, path);
        else
            EXPECT_FALSE(ImportGPXFile(path));
        t_failAfter = -1;
        g_armStage = nullptr;
        g_thenStage = nullptr;
        // A run fails the handlers' allocations too; "then" fails only where one is made.
        if (c.run > 1)
            EXPECT_GE(g_failures, 2);
        else
            EXPECT_EQ(g_failures, lost ? 2 : 1);
        ASSERT_NE(g_failedIn.load(), nullptr);
        const std::string failedIn = opener.failTimer ? "dialog" : g_failedIn.load();
        if (!opener.failTimer) {
            // A skip can outlast its stage's allocations, so the failure may come in the same
            // stage or a later one, never an earlier one.
            EXPECT_GE(std::find(stages.begin(), stages.end(), failedIn) - stages.begin(),
                      std::find(stages.begin(), stages.end(), c.stage) - stages.begin())
                << failedIn;
        }
        ASSERT_EQ(status.shown.size(), 1u);
        EXPECT_EQ(status.shown[0], "The GPX file was not imported, " +
                                       (opener.failTimer ? memory : why(failedIn, c.withDialog)) +
                                       (lost ? marksLost : "") + ": " + path);
        // The stores hold the bytes saved before the import, whatever the stage.
        EXPECT_EQ(stores.Stores(), before);
        if (lost) {
            // The mark is not as it was: no later save writes it (the next row starts afresh).
            EXPECT_FALSE(stores.SaveAllData(nullptr));
            EXPECT_EQ(stores.Stores(), before);
            SetStatusLineView(nullptr);
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(ExpectHarbourOutAndLog());

        // With nothing armed, the same file now imports whole and updates the saved objects.
        status.shown.clear();
        if (c.withDialog)
            ImportGPXFileWithProgress(nullptr, path);
        else
            EXPECT_TRUE(ImportGPXFile(path));
        ASSERT_FALSE(status.shown.empty());
        EXPECT_EQ(status.shown.back(),
                  "Imported 4 marks, 1 route and 1 track from update.gpx; 3 of them updated");
        EXPECT_NE(stores.Stores(), before);
        EXPECT_EQ(Marks().size(), 4u);
        SetStatusLineView(nullptr);
    }
    InstallPort<IProgressDialogOpener>(nullptr);
    InstallPort<ISaveAllPort>(nullptr);
}

// Last in the file: the heap it leaves behind would loosen the address-space
// limits of the test above.
TEST_F(GpxImportTest, ALongImportShowsItsDialogMakesItsObjectsInSlicesAndCanBeCancelled)
{
    std::string text = "<gpx>";
    // 120,000 waypoints, made in slices of 10,000.
    for (int i = 0; i < 120000; ++i)
        text += "<wpt lat='" + std::to_string(i * 1e-4) + "' lon='2'><name>W</name></wpt>";
    const std::string path = Write(text + "</gpx>");
    const struct
    {
        int cancelAt;
        bool threadFails;
        size_t marks;
        // 120,000 objects at 10,000 a slice give 12 slices.
        int slices; // 10,000 objects each
        const char* dialog;
        std::string told;
        std::string cancelOn = {};
    } cases[] = {
        {-1, false, 120000, 12, "Importing in.gpx...", "Imported 120,000 marks from in.gpx"},
        {0, false, 0, 0, "Importing in.gpx...", "The GPX file was not imported, the import was cancelled: "},
        {-1, false, 0, 1, "Importing in.gpx...",
         "The GPX file was not imported, the import was cancelled: ", "Making"},
        {-1, true, 0, 0, "",
         "The GPX file was not imported, the reading thread could not be started: Resource temporarily "
         "unavailable: " +
             path},
    };
    CTickingOpener opener;
    InstallPort<IProgressDialogOpener>(&opener);
    SetGPXImportPacingForTesting(10000, EGPXImportDialog::kAlways);
    SetGPXImportStageHookForTesting(&StageHook);
    CStatusCounter status;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        CMarkManager::Get().ClearForTesting();
        opener.cancelAt = c.cancelAt;
        opener.cancelOn = c.cancelOn;
        opener.message.clear();
        CProgressDialogData::FailThreadStartsForTesting(c.threadFails);
        g_slices = 0;
        saver.saves = 0;
        SetStatusLineView(&status);
        ImportGPXFileWithProgress(nullptr, path);
        SetStatusLineView(nullptr);
        EXPECT_EQ(opener.message, c.dialog);
        // What follows the dialog cannot be cancelled: the dialog says so.
        if (c.marks) {
            ASSERT_GE(opener.shown.size(), 2u);
            EXPECT_EQ(std::vector<std::string>(opener.shown.end() - 2, opener.shown.end()),
                      (std::vector<std::string>{"Adding the marks, routes and tracks of in.gpx...",
                                                "Cancel disabled"}));
        }
        EXPECT_EQ(Marks().size(), c.marks);
        EXPECT_EQ(saver.saves, c.marks ? 1 : 0);
        ASSERT_FALSE(status.shown.empty());
        // The message must begin with the expected text; cancelled rows then go on to the path.
        EXPECT_EQ(status.shown.back().find(c.told), 0u) << status.shown.back();
        // Made a slice at a tick (the last Make comes after the dialog).
        EXPECT_EQ(g_slices, c.slices + (c.marks ? 1 : 0));
        opener.shown.clear();
    }
    InstallPort<IProgressDialogOpener>(nullptr);
}
