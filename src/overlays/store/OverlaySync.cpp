/*
 * Exchanges marks, routes and tracks with a sync peer. BuildRequest gives sync ids to every object
 * changed since the last sync. It then writes a header chunk and a list chunk of three counted
 * lists of (id, record) pairs. ApplyReply checks the reply's header chunk and reads all three
 * lists whole into scratch objects before anything local changes. CReplyApplier then adds entries
 * with unknown ids and re-reads known ones from their saved record bytes into the local objects,
 * except where the local side keeps its own. Tombstones are purged last.
 */
#include "overlays/store/OverlaySync.h"

#include "foundation/objectfile/Serializable.h"
#include "foundation/text/CleanText.h"
#include "mapview/overlay/OverlayTool.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/OverlayMark.h"
#include "overlays/model/OverlayRoute.h"
#include "overlays/model/OverlayTrack.h"
#include "overlays/model/TrackManager.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace {

template <class T> bool WriteList(CSerialChunk& chunk, const std::vector<T*>& objects)
{
    // The full count is written first. Each object then writes its id followed by its record, and
    // the loop stops at the first failed write.
    uint32_t count = uint32_t(objects.size());
    bool ok = chunk.Exchange(count);
    for (T* object : objects) {
        if (!ok)
            break;
        uint64_t id = object->GetSyncId();
        ok = chunk.Exchange(id) && object->SyncSerialize(chunk.Stream()) && chunk.Stream().IsGood();
    }
    return ok;
}

// The peer's texts are shown and stored here: no control characters or broken
// UTF-8 from them.
void CleanTexts(CSyncable& object)
{
    object.SetName(CleanImportedText(object.GetName()));
    object.SetDescription(CleanImportedText(object.GetDescription()));
    object.SetCategory(CleanImportedText(object.GetCategory()));
}

// Marks also carry a link text, cleaned like the others.
void CleanTexts(COverlayMark& mark)
{
    CleanTexts(static_cast<CSyncable&>(mark));
    mark.SetLink(CleanImportedText(mark.GetLink()));
}

// A route's points are marks, so each point gets the mark cleaning as well.
void CleanTexts(COverlayRoute& route)
{
    CleanTexts(static_cast<CSyncable&>(route));
    for (const auto& point : route.Points())
        CleanTexts(*point);
}

// One reply entry read whole into an object of its own, with the bytes of
// its record (kept to read the same record again into the local object).
template <class T> struct CEntry
{
    uint64_t id = 0;
    // Owns the fully read copy. It moves into the manager when the id is new; otherwise it only
    // serves for checks.
    std::unique_ptr<T> scratch;
    // recordStart and recordEnd are stream positions taken just before and after the record.
    // Record uses them as offsets into the reply bytes.
    size_t recordStart = 0;
    size_t recordEnd = 0;
};

template <class T>
bool ReadList(CSerialChunk& chunk, const char* what, std::vector<CEntry<T>>& entries, std::string& error)
{
    CSerialStream& stream = chunk.Stream();
    uint32_t count = 0;
    // AtEnd is tested first, so a missing list is reported as missing rather than as a failed
    // read.
    if (chunk.AtEnd() || !chunk.Exchange(count)) {
        error = std::string("the list of ") + what + " is missing";
        return false;
    }
    if (count > COverlaySync::kMaxListCount) {
        error = std::string("a list of ") + std::to_string(count) + " " + what;
        return false;
    }
    // Entries are counted, never reserved for: the count is the sender's word.
    for (uint32_t i = 0; i < count; ++i) {
        CEntry<T> entry;
        if (chunk.AtEnd() || !chunk.Exchange(entry.id)) {
            error = std::string("the list of ") + what + " ends before its entries";
            return false;
        }
        // An id of 0 is rejected outright.
        if (entry.id == 0) {
            error = std::string("an entry of the ") + what + " without an id";
            return false;
        }
        entry.scratch = std::make_unique<T>();
        entry.recordStart = stream.Position();
        if (!entry.scratch->Serialize(stream) || !stream.IsGood()) {
            error = std::string("an unreadable record among the ") + what +
                    (stream.Error().empty() ? "" : ": " + stream.Error());
            return false;
        }
        entry.recordEnd = stream.Position();
        // Tracks have no overload of their own, so they get the CSyncable cleaning through the
        // base reference.
        CleanTexts(*entry.scratch);
        // A record naming another object would re-identify the local one.
        if (!entry.scratch->HasSyncId() || entry.scratch->GetSyncId() != entry.id) {
            error = std::string("an entry of the ") + what + " whose record carries another id";
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

// Reads the entry's record again, into the local object. The record read
// whole into the scratch object a moment ago, so this read reads whole too.
template <class T> void ReadInto(T& local, const std::string& magicAndRecord)
{
    // The buffer is the magic followed by the record, as built by Record, so the stream opens as
    // if it were a whole file.
    CSerialStream stream =
        CSerialStream::OpenInput(magicAndRecord.data(), magicAndRecord.size(), "", nullptr);
    local.Serialize(stream);
    // Cleaned again, because the local object re-reads the raw bytes, not the scratch copy's
    // cleaned texts.
    CleanTexts(local);
}

// Holds the reply bytes, the sync start time and both managers. Each Apply method merges one list
// and returns how many local objects it added or changed.
class CReplyApplier
{
public:
    CReplyApplier(const unsigned char* bytes, double start, CMarkManager& marks, CTrackManager& tracks)
        : m_bytes(bytes), m_start(start), m_marks(marks), m_tracks(tracks)
    {
    }

    // Builds a standalone stream image. For example, a record at offsets 120 to 180 gives the 4
    // magic bytes plus 60 record bytes.
    template <class T> std::string Record(const CEntry<T>& entry) const
    {
        std::string out;
        const uint32_t magic = CSerialStream::kMagic;
        out.append(reinterpret_cast<const char*>(&magic), sizeof magic);
        out.append(reinterpret_cast<const char*>(m_bytes + entry.recordStart),
                   entry.recordEnd - entry.recordStart);
        return out;
    }

    // The local object takes no part: do-not-sync, or edited since the start.
    bool KeepsLocal(const CSyncable& local) const
    {
        // The comparison is strict. A local object modified at exactly the start time is
        // overwritten, while one modified 0.5 later is kept.
        return local.IsDoNotSync() || local.GetModified() > m_start;
    }

    size_t ApplyMarks(std::vector<CEntry<COverlayMark>>& entries)
    {
        // Only marks with a sync id can match an entry.
        std::unordered_map<uint64_t, COverlayMark*> byId;
        for (const auto& mark : m_marks.Marks())
            if (mark->HasSyncId())
                byId.emplace(mark->GetSyncId(), mark.get());
        size_t changed = 0;
        for (auto& entry : entries) {
            auto found = byId.find(entry.id);
            if (found == byId.end()) {
                entry.scratch->SetGotoTarget(false);
                COverlayMark* added = m_marks.AddMark(std::move(entry.scratch));
                // Adding the new mark to the map means a second entry with the same id in this
                // reply finds it, instead of adding it twice.
                byId.emplace(entry.id, added);
                added->SetState(COverlayObject::kChanged);
                ++changed;
                continue;
            }
            COverlayMark& local = *found->second;
            if (KeepsLocal(local))
                continue;
            // The mark steered to stays until navigation lets it go.
            if (local.IsGotoTarget() && entry.scratch->IsDeleted())
                continue;
            // The tool working on the mark is ended before the mark's contents are replaced under
            // it.
            COverlayTool::EndToolOf(&local);
            // The record carries the peer's go-to flag. The local flag is saved and put back, so a
            // sync never starts or ends steering.
            const bool gotoTarget = local.IsGotoTarget();
            ReadInto(local, Record(entry));
            local.SetGotoTarget(gotoTarget);
            local.SetState(COverlayObject::kChanged);
            ++changed;
        }
        return changed;
    }

    size_t ApplyRoutes(std::vector<CEntry<COverlayRoute>>& entries)
    {
        std::unordered_map<uint64_t, COverlayRoute*> byId;
        for (const auto& route : m_marks.Routes())
            if (route->HasSyncId())
                byId.emplace(route->GetSyncId(), route.get());
        size_t changed = 0;
        for (auto& entry : entries) {
            auto found = byId.find(entry.id);
            if (found == byId.end()) {
                // A new route is never followed, and none of its points is a go-to target.
                entry.scratch->SetFollowed(false);
                for (const auto& point : entry.scratch->Points())
                    point->SetGotoTarget(false);
                COverlayRoute* added = m_marks.AddRoute(std::move(entry.scratch));
                byId.emplace(entry.id, added);
                added->NotifyChanged(COverlayObject::kChanged);
                ++changed;
                continue;
            }
            COverlayRoute& local = *found->second;
            if (KeepsLocal(local))
                continue;
            // New points would take the go-to mark away; a deletion would end the following.
            const COverlayMark* target = m_marks.GetGoto().target;
            const bool holdsTarget = target && target->GetRoute() == &local;
            // The route is skipped in two cases: it holds the go-to mark but is not followed, or
            // it is followed and the peer deleted it. A followed route the peer changed but did
            // not delete is still updated.
            if ((holdsTarget && !local.IsFollowed()) || (local.IsFollowed() && entry.scratch->IsDeleted()))
                continue;
            EndToolOnRoute(local);
            // Building stops before the re-read replaces the route's points.
            if (m_marks.GetRouteBeingBuilt() == &local)
                m_marks.EndRouteBuilding();
            const bool followed = local.IsFollowed();
            ReadInto(local, Record(entry));
            local.SetFollowed(followed);
            // Points read from the record lose any go-to flag. The followed flag alone is carried
            // over.
            for (const auto& point : local.Points())
                point->SetGotoTarget(false);
            local.NotifyChanged(COverlayObject::kChanged);
            ++changed;
        }
        return changed;
    }

    size_t ApplyTracks(std::vector<CEntry<COverlayTrack>>& entries)
    {
        std::unordered_map<uint64_t, COverlayTrack*> byId;
        for (const auto& track : m_tracks.Tracks())
            if (track->HasSyncId())
                byId.emplace(track->GetSyncId(), track.get());
        // The recorded track is looked up once, before any additions.
        const COverlayTrack* recorded = m_tracks.RecordedTrack();
        size_t changed = 0;
        for (auto& entry : entries) {
            auto found = byId.find(entry.id);
            if (found == byId.end()) {
                // Goes before the recorded track, which stays the last.
                COverlayTrack* added = m_tracks.AddTrack(std::move(entry.scratch));
                byId.emplace(entry.id, added);
                added->NotifySections(COverlayObject::kChanged);
                ++changed;
                continue;
            }
            COverlayTrack& local = *found->second;
            // The track being recorded is this installation's: it is sent whole every time.
            if (KeepsLocal(local) || &local == recorded)
                continue;
            // The tool is ended, as for marks and routes, before the track is re-read.
            EndToolOnTrack(local);
            ReadInto(local, Record(entry));
            // Drops statistics computed from the points as they were before the re-read.
            local.ForgetStatistics();
            local.NotifySections(COverlayObject::kChanged);
            ++changed;
        }
        return changed;
    }

private:
    const unsigned char* m_bytes;
    double m_start;
    CMarkManager& m_marks;
    CTrackManager& m_tracks;
};

} // namespace

bool COverlaySync::BuildRequest(const CSyncHeader& header, CMarkManager& marks, CTrackManager& tracks,
                                CSerialStream& out, CSyncCounts* counts)
{
    // Deleted marks and routes changed since the last sync are included too, so their deletions
    // reach the peer.
    std::vector<COverlayMark*> changedMarks;
    for (const auto& mark : marks.Marks())
        if (mark->ModifiedSince(header.lastSync))
            changedMarks.push_back(mark.get());
    std::vector<COverlayRoute*> changedRoutes;
    for (const auto& route : marks.Routes())
        if (route->ModifiedSince(header.lastSync))
            changedRoutes.push_back(route.get());
    std::vector<COverlayTrack*> changedTracks;
    for (const auto& track : tracks.Tracks())
        if (track->ModifiedSince(header.lastSync) && (track->IsDeleted() || !track->IsTrivial()))
            changedTracks.push_back(track.get());
    // An object sent for the first time gets its id here, and the store keeps
    // it: saved before a restart would make another.
    for (COverlayMark* mark : changedMarks)
        MakeKeptSyncId(*mark);
    for (COverlayRoute* route : changedRoutes)
        MakeKeptSyncId(*route);
    // Tracks get their ids through GetSyncId. The track manager's event fires once, only when at
    // least one track got a new id.
    bool newTrackId = false;
    for (COverlayTrack* track : changedTracks)
        if (!track->HasSyncId()) {
            track->GetSyncId();
            newTrackId = true;
        }
    if (newTrackId)
        FireEvent<CTrackManager>(tracks);

    bool ok;
    {
        // The header chunk is closed at the end of this block, before the list chunk opens. The
        // field order here is the order the peer reads.
        CSerialChunk chunk(out);
        uint32_t type = kRequestType, version = kVersion, mode = header.mode;
        std::string user = header.user, text = header.accountText;
        double last = header.lastSync, now = header.thisSync;
        ok = chunk.Exchange(type) && chunk.Exchange(version) && chunk.ExchangeString(user) &&
             chunk.ExchangeString(text) && chunk.Exchange(last) && chunk.Exchange(now) &&
             chunk.Exchange(mode);
        ok = chunk.Close() && ok;
    }
    // The list chunk is written only after the header was written without error.
    if (ok) {
        CSerialChunk chunk(out);
        ok = WriteList(chunk, changedMarks) && WriteList(chunk, changedRoutes) &&
             WriteList(chunk, changedTracks);
        ok = chunk.Close() && ok;
    }
    // Counts are filled even on failure and give the number of objects selected, not the number
    // written.
    if (counts) {
        counts->marks = changedMarks.size();
        counts->routes = changedRoutes.size();
        counts->tracks = changedTracks.size();
    }
    return ok && out.IsGood();
}

ESyncReply COverlaySync::ApplyReply(const void* data, size_t size, double start, CMarkManager& marks,
                                    CTrackManager& tracks, std::string* error, CSyncCounts* applied)
{
    std::string why;
    auto fail = [&](ESyncReply result, const std::string& text) {
        if (error)
            *error = text;
        return result;
    };
    // A buffer that does not open as a stream is not a reply at all.
    CSerialStream stream = CSerialStream::OpenInput(data, size, "", nullptr);
    if (!stream.IsGood())
        return fail(ESyncReply::kNotAReply, "not a sync reply");
    {
        CSerialChunk chunk(stream);
        uint32_t type = 0, first = 0, second = 0;
        // A wrong type is kNotAReply. A header that is cut after the type is kDataError.
        if (!stream.IsGood() || chunk.AtEnd() || !chunk.Exchange(type) || type != kReplyType)
            return fail(ESyncReply::kNotAReply, "not a sync reply");
        // The two numbers belong to the account exchange; nothing here uses them.
        if (!chunk.Exchange(first) || !chunk.Exchange(second) || !chunk.Close())
            return fail(ESyncReply::kDataError, "the reply's first chunk is cut");
    }
    std::vector<CEntry<COverlayMark>> markEntries;
    std::vector<CEntry<COverlayRoute>> routeEntries;
    std::vector<CEntry<COverlayTrack>> trackEntries;
    {
        CSerialChunk chunk(stream);
        if (!stream.IsGood())
            return fail(ESyncReply::kDataError, "the reply has no list chunk");
        // All three lists are read whole before anything is applied, so a bad reply changes no
        // local object.
        bool ok = ReadList(chunk, "marks", markEntries, why) &&
                  ReadList(chunk, "routes", routeEntries, why) &&
                  ReadList(chunk, "tracks", trackEntries, why);
        // A failed Close replaces the message only when the lists read fine, so the first error is
        // the one reported.
        if (!chunk.Close() && ok) {
            ok = false;
            why = "the reply's list chunk is cut";
        }
        if (!ok)
            return fail(ESyncReply::kDataError, why);
    }

    // The applier reads record bytes straight from data through the offsets stored in each entry,
    // so data must stay alive and unchanged until applying ends.
    CReplyApplier applier(static_cast<const unsigned char*>(data), start, marks, tracks);
    CSyncCounts counts;
    // Marks are applied before routes, and routes before tracks.
    counts.marks = applier.ApplyMarks(markEntries);
    counts.routes = applier.ApplyRoutes(routeEntries);
    counts.tracks = applier.ApplyTracks(trackEntries);
    // The tombstones sent this time have reached the server.
    marks.PurgeTombstones(start);
    tracks.PurgeTombstones(start);
    if (applied)
        *applied = counts;
    return ESyncReply::kApplied;
}
