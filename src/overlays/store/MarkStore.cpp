// The mark manager's record and its store "marks_routes.bin".
#include "foundation/notify/StatusLine.h"
#include "foundation/objectfile/Serializable.h"
#include "mapview/overlay/OverlayTool.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/OverlayMark.h"
#include "overlays/model/OverlayRoute.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// Any failure of stat, not only a missing file, makes this false, and LoadStore then treats the
// path as having nothing to load.
bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Reads a counted list of records of T; nothing is kept unless all of it reads.
template <class T>
bool ReadList(CSerialChunk& chunk, const char* what, std::vector<std::unique_ptr<T>>& out,
              const std::function<void(T&)>& afterEach)
{
    CSerialStream& stream = chunk.Stream();
    uint32_t count = 0;
    if (!chunk.Exchange(count))
        return false;
    // The count is checked before any record is built. A count above kMaxListCount fails the
    // stream at once, and ReadList returns whatever stream.Fail returns.
    if (count > CMarkManager::kMaxListCount)
        return stream.Fail(std::string("a list of ") + std::to_string(count) + " " + what);
    for (uint32_t i = 0; i < count; ++i) {
        // A missing record would read as a default one: the count must be backed by bytes.
        if (chunk.AtEnd())
            return stream.Fail(std::string("the ") + what + " end before their count");
        // Each record reads into a fresh default object. afterEach runs, and ownership moves into
        // out, only after the record has read fully and the stream is still good. On failure the
        // half-read object is destroyed here.
        auto object = std::make_unique<T>();
        if (!object->Serialize(stream) || !stream.IsGood())
            return stream.Fail(std::string("one of the ") + what + " could not be read");
        // afterEach runs before the move into out. Pointers it keeps to the object stay valid,
        // because moving the unique_ptr does not move the object.
        afterEach(*object);
        out.push_back(std::move(object));
    }
    return true;
}

} // namespace

// A scratch manager detaches from the GPS-position and overlay-object sources, so the lists it
// holds while loading get none of their events. m_scratch also makes Serialize keep what it reads
// instead of handing it over.
CMarkManager::CMarkManager(bool scratch) : m_scratch(scratch)
{
    if (scratch) {
        Listener<CDataGPSPosition>::DetachFromSource();
        Listener<COverlayObject>::DetachFromSource();
    }
}

// Built with new because the scratch constructor is called directly. The caller owns the result.
std::unique_ptr<CMarkManager> CMarkManager::MakeScratch()
{
    return std::unique_ptr<CMarkManager>(new CMarkManager(true));
}

bool CMarkManager::Serialize(CSerialStream& stream)
{
    // One chunk holds, in order, the legacy object list, a counted route list and a counted mark
    // list. The reading half below expects exactly this order.
    CSerialChunk chunk(stream);
    if (stream.IsWriting()) {
        // The legacy list is always written empty.
        bool ok = chunk.WriteObjectList({});
        // A route still waiting for its first point is not kept: quitting
        // then is the same as Done.
        const auto kept = [this](const auto& r) {
            // Each route is kept except the one being built while it has no points. For example,
            // three routes where the one being built is empty write a count of 2.
            return r.get() != m_routeBeingBuilt || r->PointCount() > 0;
        };
        // The count must equal the routes written below, because the reader takes each counted
        // record as present.
        uint32_t count = uint32_t(std::count_if(m_routes.begin(), m_routes.end(), kept));
        ok = ok && chunk.Exchange(count);
        for (size_t i = 0; ok && i < m_routes.size(); ++i)
            if (kept(m_routes[i]))
                ok = m_routes[i]->Serialize(stream) && stream.IsGood();
        count = uint32_t(m_marks.size());
        ok = ok && chunk.Exchange(count);
        for (size_t i = 0; ok && i < m_marks.size(); ++i)
            ok = m_marks[i]->Serialize(stream) && stream.IsGood();
        // Close runs even after a failed write, so the chunk is always ended.
        return chunk.Close() && ok;
    }

    // The go-to and follow flags are only noted here, in the order read; the
    // owner applies the last one after taking the lists over.
    COverlayMark* readGoto = nullptr;
    COverlayRoute* readFollow = nullptr;
    std::vector<std::unique_ptr<CSerializable>> legacy;
    std::vector<std::unique_ptr<COverlayMark>> legacyMarks;
    std::vector<std::unique_ptr<COverlayRoute>> routes;
    std::vector<std::unique_ptr<COverlayMark>> marks;
    // Only the last flag in reading order survives. A go-to mark clears any earlier follow, and a
    // followed route read later clears readGoto.
    auto noteMark = [&](COverlayMark& m) {
        if (m.IsGotoTarget()) {
            readGoto = &m;
            readFollow = nullptr;
        }
    };
    // A route's points are noted before its own followed flag, so a followed route overrides a
    // go-to flag on one of its points.
    auto noteRoute = [&](COverlayRoute& r) {
        for (const auto& p : r.Points())
            noteMark(*p);
        if (r.IsFollowed()) {
            readFollow = &r;
            readGoto = nullptr;
        }
    };
    bool ok = chunk.ReadObjectList(legacy);
    // Only marks belong in the legacy list; anything else is dropped.
    for (auto& object : legacy) {
        auto* mark = dynamic_cast<COverlayMark*>(object.get());
        // Both the cast and the exact type id must match, so objects of types derived from
        // COverlayMark are dropped too.
        if (!mark || object->GetTypeId() != COverlayMark::kTypeId)
            continue;
        // Ownership passes from the CSerializable pointer to legacyMarks. The slot left in legacy
        // holds null and is destroyed harmlessly.
        object.release();
        legacyMarks.emplace_back(mark);
        noteMark(*mark);
    }
    ok = ok && ReadList<COverlayRoute>(chunk, "routes", routes, noteRoute);
    ok = ok && ReadList<COverlayMark>(chunk, "marks", marks, noteMark);
    // Close runs whatever ok is. The stream must also still be good before anything read is kept.
    ok = chunk.Close() && ok && stream.IsGood();
    if (!ok)
        return false;
    // The current mark list wins. Legacy marks are used only when the current list is empty;
    // otherwise they are dropped at return.
    if (marks.empty()) {
        marks = std::move(legacyMarks);
    } else {
        // A legacy flag lost with its list must not win.
        for (const auto& m : legacyMarks)
            if (readGoto == m.get())
                readGoto = nullptr;
    }
    // A live manager fills a scratch one and lets TakeStoreFrom swap the lists in. Its own lists
    // are untouched until the whole record has read.
    if (!m_scratch) {
        auto scratch = MakeScratch();
        scratch->m_routes = std::move(routes);
        scratch->m_marks = std::move(marks);
        scratch->m_readGoto = readGoto;
        scratch->m_readFollow = readFollow;
        TakeStoreFrom(*scratch);
        return true;
    }
    m_routes = std::move(routes);
    m_marks = std::move(marks);
    // Marks in the mark list belong to no route.
    for (const auto& m : m_marks)
        m->SetRoute(nullptr);
    m_readGoto = readGoto;
    m_readFollow = readFollow;
    return true;
}

void CMarkManager::TakeStoreFrom(CMarkManager& scratch)
{
    // Navigation, route building, the active tool and raised alarms all refer to the current
    // objects, so each is ended while those objects still exist.
    if (m_goto.target || m_goto.route)
        CancelGoto();
    if (m_routeBeingBuilt)
        ForgetRoute(m_routeBeingBuilt);
    COverlayTool::EndActiveTool();
    for (const auto& m : m_marks) {
        if (m->IsAlarmRaised()) {
            RemoveUserNotification(AlarmKey(*m));
            m->SetAlarmRaised(false);
        }
    }
    // After the swaps, scratch holds the old objects and this manager holds the read ones.
    m_marks.swap(scratch.m_marks);
    m_routes.swap(scratch.m_routes);
    COverlayMark* readGoto = scratch.m_readGoto;
    COverlayRoute* readFollow = scratch.m_readFollow;
    scratch.m_readGoto = nullptr;
    scratch.m_readFollow = nullptr;
    // The old objects go before anything is announced about the new ones.
    scratch.m_marks.clear();
    scratch.m_routes.clear();
    // Every flag read from the file is reset. Only GotoMark or FollowRoute below can set go-to or
    // follow again.
    for (const auto& m : m_marks) {
        m->SetRoute(nullptr);
        m->SetGotoTarget(false);
        m->SetAlarmRaised(false);
    }
    for (const auto& r : m_routes) {
        r->SetFollowed(false);
        for (const auto& p : r->Points())
            p->SetGotoTarget(false);
    }
    // Deleted objects are kept in the lists but are not announced.
    for (const auto& m : m_marks)
        if (!m->IsDeleted())
            m->SetState(COverlayObject::kChanged);
    for (const auto& r : m_routes)
        if (!r->IsDeleted())
            r->NotifyChanged(COverlayObject::kChanged);
    // noteMark and noteRoute clear each other's pointer, so at most one of the two is set here.
    if (readGoto && !readGoto->IsDeleted())
        GotoMark(readGoto);
    else if (readFollow && !readFollow->IsDeleted())
        FollowRoute(readFollow);
}

bool CMarkManager::LoadStore(const std::string& path, std::string* error)
{
    if (!FileExists(path))
        return true;
    // Reading into a scratch manager leaves the live lists as they were if the file fails to read.
    auto scratch = MakeScratch();
    std::string why;
    if (!scratch->LoadFromFile(path, nullptr, kFileId, &why)) {
        // The guard notes the failed path. SaveStore asks the same guard, through BeforeSave,
        // before writing.
        m_storeGuard.NoteLoadFailed(path);
        m_loadFailureText = "The marks and routes could not be read (" + why +
                            "); the file is kept aside and nothing is saved over it.";
        SetStatusMessage(m_loadFailureText);
        if (error)
            *error = why;
        return false;
    }
    // A successful load clears the text of any earlier failure.
    m_loadFailureText.clear();
    TakeStoreFrom(*scratch);
    return true;
}

bool CMarkManager::SaveStore(const std::string& path, std::string* error)
{
    // Two gates come before any write: a hold named by StoreHeldFor, whose text becomes the error,
    // and the store guard.
    if (const char* held = StoreHeldFor()) {
        if (error)
            *error = held;
        return false;
    }
    if (!m_storeGuard.BeforeSave()) {
        if (error)
            *error = m_storeGuard.Error();
        return false;
    }
    return SaveToFile(path, nullptr, kFileId, error);
}
