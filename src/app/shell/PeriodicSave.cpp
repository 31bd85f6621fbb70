#include "app/shell/PeriodicSave.h"

#include "app/shell/UrlCommands.h"
#include "foundation/AtomicFile.h"
#include "foundation/notify/StatusLine.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/TrackManager.h"
#include "overlays/model/TrackSection.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

const char* const kMarksWhat = "marks and routes";
const char* const kTracksWhat = "tracks";

// Told when even the reason of a failure could not be made (no memory).
const char* const kUntoldWhy = "an error whose reason could not be told";

// The reason an exception gives, in the words of a failed save.
std::string WhyOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The same, or "" when there is no memory to say it.
std::string WhyOfNoThrow(const std::exception_ptr& error) noexcept
{
    try {
        return WhyOf(error);
    } catch (...) {
        return std::string();
    }
}

// A failed save is told; without the memory to tell it, the store is still
// marked for the next turn by the caller, which tries again.
// (Plain pointers: making the strings may be what fails.)
void TellFailed(const char* what, const char* why) noexcept
{
    try {
        CSaveFailures::Get().Failed(what, *why ? why : kUntoldWhy);
    } catch (...) {
        std::fputs("A save failed and could not be told (out of memory)\n", stderr);
    }
}

// The kept links of the marks written go (a kill after this makes none again).
void MarksWritten(uint64_t made) noexcept
{
    try {
        CUrlCommands::Get().MarksWritten(made);
    } catch (...) {
        // Still kept, under the identity of their marks: never made twice.
    }
}

void TellSaved(const char* what) noexcept
{
    try {
        CSaveFailures::Get().Saved(what);
    } catch (...) {
        // Still listed as failing: the next turn saves it again and tells it then.
    }
}

// Mapped room for a store of `size` bytes and its growth (the recorded
// track) until the next turn.
void MapRoomFor(CSerialOutput& bytes, size_t size)
{
    bytes.Reserve(size + size / 4);
}

CStoreSnapshot::File& FileOf(CStoreSnapshot& snapshot, const std::string& folder, const char* file,
                             const char* what)
{
    for (CStoreSnapshot::File& kept : snapshot.files)
        if (kept.what == what)
            return kept;
    snapshot.files.push_back({folder + "/" + file, what, {}, false});
    return snapshot.files.back();
}

} // namespace

void SnapshotStores(CStoreSnapshot& snapshot, const std::string& folder, bool withMarks, bool withTracks)
{
    // Both files keep their place (and memory) whether asked for or not. Both
    // are made before either is held: making the second moves the first.
    FileOf(snapshot, folder, CMarkManager::kStoreFile, kMarksWhat);
    FileOf(snapshot, folder, CTrackManager::kStoreFile, kTracksWhat);
    CStoreSnapshot::File& marksFile = FileOf(snapshot, folder, CMarkManager::kStoreFile, kMarksWhat);
    CStoreSnapshot::File& tracksFile = FileOf(snapshot, folder, CTrackManager::kStoreFile, kTracksWhat);
    snapshot.failures.clear();
    auto copy = [&](CSerializable& store, const char* held, CUnreadableFileGuard& guard,
                    CStoreSnapshot::File& file, uint32_t id) {
        std::string why;
        file.copied = false;
        try {
            // A held store is not even copied: told as failing at each turn, at no cost.
            if (held)
                why = held;
            else if (!guard.BeforeSave())
                why = guard.Error();
            else if (store.SaveToOutput(file.bytes, folder + "/", nullptr, id, &why))
                file.copied = true;
        } catch (...) {
            why = WhyOf(std::current_exception());
        }
        if (!file.copied)
            snapshot.failures.emplace_back(file.what, why.empty() ? "unknown error" : why);
    };
    marksFile.copied = tracksFile.copied = false;
    if (withMarks) {
        CMarkManager& marks = CMarkManager::Get();
        copy(marks, marks.StoreHeldFor(), marks.StoreGuard(), marksFile, CMarkManager::kFileId);
    }
    if (withTracks) {
        // As the save at exit does.
        CTrackManager& tracks = CTrackManager::Get();
        tracks.PurgeTombstones(0);
        copy(tracks, tracks.StoreHeldFor(), tracks.StoreGuard(), tracksFile, CTrackManager::kFileId);
    }
}

void ReserveSnapshot(CStoreSnapshot& snapshot, const std::string& folder)
{
    for (const auto& [file, what] : {std::pair{CMarkManager::kStoreFile, kMarksWhat},
                                     std::pair{CTrackManager::kStoreFile, kTracksWhat}}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(folder + "/" + file, error);
        if (!error)
            MapRoomFor(FileOf(snapshot, folder, file, what).bytes, size_t(size));
    }
}

std::vector<std::pair<std::string, std::string>> WriteSnapshot(const CStoreSnapshot& snapshot)
{
    std::vector<std::pair<std::string, std::string>> failures;
    for (const CStoreSnapshot::File& file : snapshot.files) {
        if (!file.copied)
            continue;
        CAtomicFileWriter writer;
        const bool written =
            writer.Open(file.path) &&
            file.bytes.ForEachPiece([&](const void* piece, size_t n) { return writer.Write(piece, n); }) &&
            writer.Commit();
        if (!written)
            failures.emplace_back(file.what, writer.Error());
    }
    return failures;
}

CPeriodicSave::CPeriodicSave(std::string folder, int intervalMs, Writer writer)
    : m_folder(std::move(folder)), m_writer(std::move(writer)), m_snapshot(std::make_shared<CStoreSnapshot>())
{
    // The worker maps the copies' memory before the first save needs it.
    // Only a head start: without the memory or a thread the copy maps its own.
    try {
        m_write = std::async(std::launch::async, [snapshot = m_snapshot, folder = m_folder]() noexcept {
            try {
                ReserveSnapshot(*snapshot, folder);
            } catch (...) {
                std::fprintf(stderr, "No memory mapped ahead for the saves: %s\n",
                             WhyOfNoThrow(std::current_exception()).c_str());
            }
            return Outcome();
        });
    } catch (...) {
        std::fprintf(stderr, "No memory mapped ahead for the saves: %s\n",
                     WhyOfNoThrow(std::current_exception()).c_str());
    }
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(intervalMs);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Tick(); });
    m_timer->start();
    m_collectTimer = std::make_unique<QTimer>();
    m_collectTimer->setInterval(kCollectPollMs);
    QObject::connect(m_collectTimer.get(), &QTimer::timeout, [this] { CollectWhenDone(); });
}

CPeriodicSave::~CPeriodicSave()
{
    m_timer.reset();
    Wait();
    m_collectTimer.reset();
}

int CPeriodicSave::IntervalFromEnvironment()
{
    const char* text = std::getenv("TESSA_SAVE_INTERVAL_MS");
    const long value = text ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 && value <= kDefaultIntervalMs ? int(value) : kDefaultIntervalMs;
}

void CPeriodicSave::Notify(const COverlayObject& object)
{
    // By kind, not by type: a deletion that the base destructor announces
    // still tells what the object was. Moving targets (the own ship at every
    // fix, AIS targets) belong to no store.
    switch (object.GetKind()) {
    case COverlayObject::kKindTrackSection:
        m_tracksDirty = true;
        break;
    case COverlayObject::kKindMovingTarget:
        break;
    default:
        m_marksDirty = true;
        break;
    }
}

bool& CPeriodicSave::Dirty(const std::string& what)
{
    return what == kTracksWhat ? m_tracksDirty : m_marksDirty;
}

void CPeriodicSave::RetryWhileFailing(const std::string& what, std::function<void()> save)
{
    m_retries.emplace_back(what, std::move(save));
}

void CPeriodicSave::Changes(bool& marks, bool& tracks) const
{
    marks = m_marksDirty || CSaveFailures::Get().Failing(kMarksWhat);
    tracks = m_tracksDirty || CSaveFailures::Get().Failing(kTracksWhat);
}

void CPeriodicSave::SavedOnMainThread(bool marks, bool tracks)
{
    m_marksDirty = m_marksDirty && !marks;
    m_tracksDirty = m_tracksDirty && !tracks;
}

void CPeriodicSave::Collect() noexcept
{
    if (m_collectTimer)
        m_collectTimer->stop();
    if (!m_write.valid())
        return;
    Outcome outcome;
    std::string why;
    try {
        outcome = m_write.get();
    } catch (...) {
        // The worker lets nothing out; should anything come, the whole write failed.
        outcome.failures.clear();
        outcome.allFailed = kUntoldWhy;
        why = WhyOfNoThrow(std::current_exception());
    }
    std::vector<std::string> writing;
    writing.swap(m_writing);
    for (const std::string& what : writing) {
        const std::string* failedFor = nullptr;
        for (const auto& failure : outcome.failures)
            if (failure.first == what)
                failedFor = &failure.second;
        if (!failedFor && !outcome.allFailed) {
            TellSaved(what.c_str());
            if (what == kMarksWhat)
                MarksWritten(m_marksMade);
            continue;
        }
        Dirty(what) = true;
        TellFailed(what.c_str(), failedFor     ? failedFor->c_str()
                                 : why.empty() ? outcome.allFailed
                                               : why.c_str());
    }
}

void CPeriodicSave::CollectWhenDone() noexcept
{
    // Still writing: the poll looks again. Done: told now, not a turn later.
    try {
        if (!m_write.valid() || m_write.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            Collect();
    } catch (...) {
        // wait_for throws only without a write; the next turn collects.
    }
}

void CPeriodicSave::Tick() noexcept
{
    bool marks = false, tracks = false;
    try {
        Turn(marks, tracks);
    } catch (...) {
        // A turn that could not run is a failed save: told, and the stores it
        // took up are saved at the next turn.
        m_marksDirty = m_marksDirty || marks;
        m_tracksDirty = m_tracksDirty || tracks;
        if (!m_write.valid())
            m_writing.clear();
        const std::string why = WhyOfNoThrow(std::current_exception());
        if (marks)
            TellFailed(kMarksWhat, why.c_str());
        if (tracks)
            TellFailed(kTracksWhat, why.c_str());
    }
}

void CPeriodicSave::Turn(bool& marks, bool& tracks)
{
    // Data that the main thread saves is tried again while it fails.
    for (const auto& [what, save] : m_retries) {
        if (!CSaveFailures::Get().Failing(what))
            continue;
        try {
            save();
        } catch (...) {
            TellFailed(what.c_str(), WhyOfNoThrow(std::current_exception()).c_str());
        }
    }
    if (m_write.valid()) {
        // The worker is still busy: the next turn looks again.
        if (m_write.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        Collect();
    }
    // A store whose last save failed, here or at a full save, is tried again.
    for (const char* what : {kMarksWhat, kTracksWhat})
        if (CSaveFailures::Get().Failing(what))
            Dirty(what) = true;
    if (!m_marksDirty && !m_tracksDirty)
        return;
    // Changes from here on set the flags again for the next turn, as does a
    // copy that failed.
    marks = m_marksDirty;
    tracks = m_tracksDirty;
    m_marksDirty = m_tracksDirty = false;
    m_marksMade = CUrlCommands::Get().MarksMade();
    SnapshotStores(*m_snapshot, m_folder, marks, tracks);
    for (const auto& [what, why] : m_snapshot->failures) {
        CSaveFailures::Get().Failed(what, why);
        Dirty(what) = true;
    }
    for (const CStoreSnapshot::File& file : m_snapshot->files)
        if (file.copied)
            m_writing.push_back(file.what);
    if (!m_writing.empty())
        StartWrite();
}

void CPeriodicSave::StartWrite()
{
    try {
        m_write = std::async(std::launch::async,
                             [snapshot = m_snapshot, writer = m_writer, writing = m_writing]() noexcept {
                                 Outcome outcome;
                                 try {
                                     outcome.failures = writer(*snapshot);
                                 } catch (...) {
                                     // Every file of the write failed. Telling why needs memory,
                                     // which may be what ran out: then a preset reason is told.
                                     try {
                                         const std::string why = WhyOf(std::current_exception());
                                         Failures failures;
                                         for (const std::string& what : writing)
                                             failures.emplace_back(what, why);
                                         outcome.failures = std::move(failures);
                                     } catch (...) {
                                         outcome.failures.clear();
                                         outcome.allFailed = kUntoldWhy;
                                     }
                                 }
                                 try {
                                     for (CStoreSnapshot::File& file : snapshot->files)
                                         MapRoomFor(file.bytes, file.bytes.Size());
                                 } catch (...) {
                                     // Only room for the next copy, which maps what it needs itself.
                                 }
                                 return outcome;
                             });
    } catch (...) {
        // No thread, no memory for the task, or a writer that could not be
        // copied: nothing is written, and the stores are saved at the next turn.
        std::string why;
        try {
            throw;
        } catch (const std::system_error& e) {
            why = std::string("no thread to write with: ") + e.what();
        } catch (...) {
            why = "the save could not be started: " + WhyOf(std::current_exception());
        }
        for (const std::string& what : m_writing) {
            Dirty(what) = true;
            TellFailed(what.c_str(), why.c_str());
        }
        m_writing.clear();
        return;
    }
    m_collectTimer->start();
}

void CPeriodicSave::Wait() noexcept
{
    try {
        if (m_write.valid())
            m_write.wait();
    } catch (...) {
        // wait throws only without a write.
    }
    Collect();
}
