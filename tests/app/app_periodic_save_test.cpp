// The periodic save writes what the save at exit writes, while the stores go
// on changing under the worker; a failed copy or write is made again.
// TESSA_TSAN_LABEL (the stores are written on a worker thread)
#include "app/shell/PeriodicSave.h"
#include "foundation/AtomicFile.h"
#include "foundation/notify/StatusLine.h"
#include "mapview/ownship/OverlayGPSPosition.h"
#include "overlays/gpx/GpxFile.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/OverlayMark.h"
#include "overlays/model/OverlayRoute.h"
#include "overlays/model/TrackManager.h"
#include "overlays/store/OverlaySync.h"
#include "support/SyncServerDouble.h"
#include "support/TestPaths.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <sstream>
#include <sys/stat.h>

namespace {

std::string Files(const std::string& folder)
{
    std::ostringstream bytes;
    for (const char* file : {CMarkManager::kStoreFile, CTrackManager::kStoreFile})
        bytes << std::ifstream(folder + "/" + file, std::ios::binary).rdbuf() << '|';
    return bytes.str();
}

COverlayMark* AddMark(const std::string& name)
{
    auto mark = std::make_unique<COverlayMark>();
    mark->SetName(name);
    mark->SetPosition(50, -4);
    COverlayMark* added = CMarkManager::Get().AddMark(std::move(mark));
    FireEvent<COverlayObject>(*added);
    return added;
}

// Enough points that a store spans several blocks of the kept memory.
void Record(COverlayTrack& track, int points, bool tell = true)
{
    const double t0 = track.HasPoints() ? track.LastPoint().time : 1.7e9;
    for (int i = 1; i <= points; ++i)
        track.AddPoint(CTrackPoint{45 + i * 1e-4, -20 + i * 1e-4, t0 + i, 1.5f, 0.5f}, false);
    if (tell)
        FireEvent<COverlayTrack>(track);
}

// A rewrite replaces the file by another, so its inode changes.
ino_t Inode(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

enum Fault { kNone, kWrite, kCopy, kWorker, kForeign, kUntold, kStart };

// An exception whose reason cannot even be made into a string.
struct CNoReason : std::exception
{
    const char* what() const noexcept override { return nullptr; }
};

// Writes as the application does, or fails as the turn asks. Copied to start
// the worker: that copy fails for kStart.
struct CFaultyWriter
{
    explicit CFaultyWriter(const std::atomic<int>& f) : fault(f) {}
    CFaultyWriter(const CFaultyWriter& other) : fault(other.fault)
    {
        if (fault == kStart)
            throw std::bad_alloc();
    }
    CPeriodicSave::Failures operator()(const CStoreSnapshot& snapshot) const
    {
        if (fault == kWorker)
            throw std::bad_alloc();
        if (fault == kForeign)
            throw 42;
        if (fault == kUntold)
            throw CNoReason();
        return WriteSnapshot(snapshot);
    }
    const std::atomic<int>& fault;
};

TEST(PeriodicSave, WritesTheExitSaveBytesWhileTheStoresChangeAndMakesAFailedWriteAgain)
{
    const std::string folder = tessatest::MakeScratchDir("periodic_save"), exit = folder + "/exit";
    CMarkManager& marks = CMarkManager::Get();
    CTrackManager& tracks = CTrackManager::Get();
    auto exitSave = [&] {
        EXPECT_TRUE(marks.SaveStore(exit + "/" + CMarkManager::kStoreFile) && tracks.SaveStore(exit));
        return Files(exit);
    };
    COverlayRoute* route = marks.AddRoute(std::make_unique<COverlayRoute>());
    for (int p = 0; p < 50; ++p)
        route->AddPoint(std::make_unique<COverlayMark>());
    COverlayTrack* older = tracks.AddTrack(std::make_unique<COverlayTrack>());
    Record(*older, 3000);
    CTrackManager::Settings().doRecordTrack = true; // the last track is recorded
    COverlayTrack* recorded = tracks.AppendTrack(std::make_unique<COverlayTrack>());
    Record(*recorded, 2000);
    exitSave(); // an earlier session's files size the kept memory
    for (const char* file : {CMarkManager::kStoreFile, CTrackManager::kStoreFile})
        std::filesystem::copy(exit + "/" + file, folder);
    std::atomic<int> workerFault{kNone};
    CPeriodicSave periodic(folder, CPeriodicSave::kDefaultIntervalMs, CFaultyWriter(workerFault));
    periodic.Wait();
    // A store that cannot be set aside (its name has no room for the suffix) cannot be copied.
    const std::string unmovable = folder + "/" + std::string(250, 'x');

    // Each turn saves what changed before it and, but for a failed write, what
    // changed while the last write ran. The stores grow and shrink, so the
    // kept memory is reused with more and with fewer bytes. The marks and
    // routes are written only when they changed. Nothing that fails escapes.
    struct Turn
    {
        const char* what;
        std::function<void()> before, during;
        Fault fault = kNone;
        const char* told = ""; // in the status line while the tracks are unsaved
        bool marksWritten = false;
    };
    const Turn turns[] = {
        {"a mark and recorded points", [&] { AddMark("Buoy"), Record(*recorded, 500); },
         [&] { Record(*recorded, 700); }, kNone, "", true},
        {"a mark added while the points of the last write are written", [] {}, [&] { AddMark("Rock"); }},
        {"a deleted track", [&] { tracks.DeleteTrack(older), FireEvent<CTrackManager>(tracks); },
         [&] { Record(*recorded, 100); }, kNone, "", true},
        {"own-ship fixes while the track records",
         [&] { Record(*recorded, 50), COverlayGPSPosition::Global().SetState(COverlayObject::kChanged); },
         [&] { COverlayGPSPosition::Global().SetState(COverlayObject::kChanged); }},
        {"the track recorded on", [&] { Record(*recorded, 50); }, [] {}},
        {"a failed write", [&] { Record(*recorded, 10); }, [] {}, kWrite, "The tracks could not be saved: "},
        {"the failed write made again without a change", [] {}, [] {}},
        {"a failed copy", [&] { Record(*recorded, 10); }, [] {}, kCopy, "File name too long"},
        {"the failed copy made again without a change", [] {}, [] {}},
        {"a failure on the worker", [&] { Record(*recorded, 10); }, [] {}, kWorker, "saved: out of memory"},
        {"the write the worker failed made again without a change", [] {}, [] {}},
        {"a failure on the worker that is no std::exception", [&] { Record(*recorded, 10); }, [] {}, kForeign,
         "saved: unknown error"},
        {"that write made again", [] {}, [] {}},
        {"a failure whose reason cannot be told", [&] { Record(*recorded, 10); }, [] {}, kUntold,
         "saved: an error whose reason could not be told"},
        {"that write made again", [] {}, [] {}},
        {"a worker that cannot be started", [&] { Record(*recorded, 10); }, [] {}, kStart,
         "saved: the save could not be started: out of memory"},
        {"the write started at the next turn", [] {}, [] {}},
        {"a store that a full save failed to write",
         [&] { Record(*recorded, 5, false), CSaveFailures::Get().Failed("tracks", "disk full"); }, [] {}},
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.what);
        turn.before();
        const std::string old = Files(folder), expected = exitSave();
        const ino_t marksFile = Inode(folder + "/" + CMarkManager::kStoreFile);
        CAtomicFileWriter::SetWriteFailureForTesting(turn.fault == kWrite);
        if (turn.fault == kCopy) {
            std::ofstream(unmovable) << "unreadable";
            tracks.StoreGuard().NoteLoadFailed(unmovable);
        }
        workerFault = turn.fault;
        periodic.Tick();
        turn.during();
        periodic.Wait();
        CAtomicFileWriter::SetWriteFailureForTesting(false);
        workerFault = kNone;
        EXPECT_EQ(Inode(folder + "/" + CMarkManager::kStoreFile) != marksFile, turn.marksWritten);
        std::filesystem::remove(unmovable);
        const bool failed = turn.fault != kNone;
        EXPECT_TRUE(Files(folder) == (failed ? old : expected));
        EXPECT_EQ(CSaveFailures::Get().List(), failed ? "the tracks" : "");
        if (failed)
            EXPECT_NE(GetStatusMessage().find(turn.told), std::string::npos) << GetStatusMessage();
        else
            EXPECT_EQ(GetStatusMessage().find("could not be saved"), std::string::npos) << GetStatusMessage();
    }
    periodic.Tick(); // nothing left to write
    EXPECT_FALSE(periodic.IsWriting());
    EXPECT_TRUE(Files(folder) == exitSave());
    // A held store is written by no turn, and told as failing at each.
    const std::string kept = Files(folder);
    tracks.HoldStore("held");
    for (int turn = 0; turn < 2; ++turn) {
        Record(*recorded, 10);
        periodic.Tick();
        periodic.Wait();
        EXPECT_TRUE(Files(folder) == kept);
        EXPECT_EQ(CSaveFailures::Get().List(), "the tracks");
        EXPECT_NE(GetStatusMessage().find("The tracks could not be saved: held"), std::string::npos);
    }
    CSaveFailures::Get().ClearForTesting();
    CTrackManager::Settings().doRecordTrack = false;
    marks.ClearForTesting();
    tracks.ClearForTesting();
    std::filesystem::remove_all(folder);
}

TEST(PeriodicSave, EveryChangeToWhatAStoreWritesIsSavedAtTheNextTurn)
{
    const std::string folder = tessatest::MakeScratchDir("periodic_fields"), exit = folder + "/exit";
    CMarkManager& marks = CMarkManager::Get();
    CTrackManager& tracks = CTrackManager::Get();
    auto save = [&](const std::string& to) {
        return marks.SaveStore(to + "/" + CMarkManager::kStoreFile) && tracks.SaveStore(to);
    };
    CPeriodicSave periodic(folder, CPeriodicSave::kDefaultIntervalMs);
    periodic.Wait();
    COverlayMark *buoy = AddMark("Buoy"), *sent = AddMark("Sent");
    COverlayRoute* route = marks.AddRoute(std::make_unique<COverlayRoute>());
    route->AddPoint(std::make_unique<COverlayMark>());
    COverlayTrack *empty = tracks.AddTrack(std::make_unique<COverlayTrack>()),
                  *recorded = tracks.AddTrack(std::make_unique<COverlayTrack>());
    Record(*recorded, 20);
    Record(*tracks.AddTrack(std::make_unique<COverlayTrack>()), 20);
    const std::string reply = tessatest::SyncReplyBuilder().Build();
    CSerialStream request = CSerialStream::OpenWrite("", nullptr);
    const struct
    {
        const char* what;
        std::function<void()> change;
    } rows[] = {
        {"ids made by an export",
         [&] {
             for (CSyncable* object :
                  std::initializer_list<CSyncable*>{buoy, route, tracks.Tracks().back().get()})
                 EXPECT_TRUE(SaveAsGPXFile(*object, folder + "/shared.gpx"));
         }},
        {"ids made for a first sync",
         [&] { COverlaySync::BuildRequest(CSyncHeader(), marks, tracks, request); }},
        {"go-to on a mark", [&] { marks.GotoMark(buoy); }},
        {"a route followed instead", [&] { marks.FollowRoute(route); }},
        {"go-to on a mark while the route is followed", [&] { marks.GotoMark(buoy); }},
        {"the go-to cancelled", [&] { marks.CancelGoto(); }},
        {"synchronised records deleted", [&] { marks.DeleteMark(sent), tracks.DeleteTrack(recorded); }},
        {"a sync that only purges deletion records",
         [&] { COverlaySync::ApplyReply(reply.data(), reply.size(), CSyncable::Now() + 1, marks, tracks); }},
        {"a track without points deleted", [&] { tracks.DeleteTrack(empty); }},
        {"tracks kept from synchronisation", [&] { tracks.SetAllDoNotSync(true); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from stores saved whole, as after a full save.
        EXPECT_TRUE(save(folder));
        periodic.SavedOnMainThread(true, true);
        const std::string before = Files(folder);
        row.change();
        EXPECT_TRUE(save(exit));
        EXPECT_NE(Files(exit), before); // the change reaches the stored bytes
        periodic.Tick();
        periodic.Wait();
        EXPECT_TRUE(Files(folder) == Files(exit));
    }
    marks.ClearForTesting();
    tracks.ClearForTesting();
    std::filesystem::remove_all(folder);
}

} // namespace
