/*
 * Keeps the overlay marks and routes in two owning lists, with persisted settings and a
 * route-building state, all reached through the single Get() manager. Creating a route, beginning
 * a new one or inserting waypoints goes through StartBuilding. StartBuilding registers
 * BuildingDone as the pending action and records m_routeBeingBuilt and m_insertAfter.
 * EndRouteBuilding, ForgetRoute and ReleaseAll clear that state again. Deleting a free mark or a
 * route flags it and leaves it in its list. Drop*From and BuildingDone are the only places that
 * remove entries. Hints are shown through ShowHintOnce and its persisted flags.
 */
#include "overlays/model/MarkManager.h"

#include "foundation/dialogs/DialogCallback.h"
#include "foundation/dialogs/MessageBox.h"
#include "foundation/notify/StatusLine.h"
#include "mapview/overlay/OverlayTool.h"
#include "overlays/model/OverlayMark.h"
#include "overlays/model/OverlayNames.h"
#include "overlays/model/OverlayRoute.h"

#include <cmath>

namespace {

// Counts the RoutePointScope objects that are alive. Scopes may nest, so IsMakingRoutePoints tests
// for a count above zero instead of using a flag.
int gMakingRoutePoints = 0;

const char* const kRouteCreateHint = "Tap to add a series of waypoints. Tap \"Done\" to finish.";
const char* const kOptimizeRouteTip =
    "Note: The routing algorithm has limited knowledge of walking and cycling trails. Use \"Revert\" if it "
    "does not route along the desired path";

// Shows a hint once: the flag is set and every modified setting saved.
void ShowHintOnce(bool& shown, const char* text)
{
    if (shown)
        return;
    ShowHint(nullptr, text);
    shown = true;
    // Saving at once keeps the shown flag across a restart that comes before any other save.
    CMarkManager::Settings().SetModified();
    PersistantData::SaveAll();
}

} // namespace

CMarkManager::Persistant::Persistant() : PersistantData("CMarkManager") {}

void CMarkManager::Persistant::Exchange()
{
    ExchangeBool("route_create_hint", routeCreateHint);
    ExchangeBool("route_hint", routeHint);
    ExchangeBool("optimize_route_tip", optimizeRouteTip);
    ExchangeString("default_mark_icon", defaultMarkIcon);
    ExchangeString("default_wp_icon", defaultWpIcon);
    ExchangeColour("default_mark_color2", defaultMarkColor);
    ExchangeColour("default_wp_color2", defaultWpColor);
    ExchangeHex("sort", sort);
    ExchangeBool("notifications", notifications);
    ExchangeHex("sync_mode", syncMode);
    ExchangeBool("auto_reverse", autoReverse);
}

CMarkManager::Persistant& CMarkManager::Settings()
{
    // A function-local static, made on its first use.
    static Persistant settings;
    return settings;
}

CMarkManager::RoutePointScope::RoutePointScope()
{
    ++gMakingRoutePoints;
}

CMarkManager::RoutePointScope::~RoutePointScope()
{
    --gMakingRoutePoints;
}

bool CMarkManager::IsMakingRoutePoints()
{
    return gMakingRoutePoints > 0;
}

CMarkManager& CMarkManager::Get()
{
    // A function-local static, made on its first use.
    static CMarkManager manager;
    return manager;
}

CMarkManager::~CMarkManager()
{
    // The lists go after this body: their deletions must not reach a half-destroyed manager.
    Listener<CDataGPSPosition>::DetachFromSource();
    Listener<COverlayObject>::DetachFromSource();
    ClearPendingActionFor(m_routeBeingBuilt);
    m_routeBeingBuilt = nullptr;
    m_insertAfter = nullptr;
}

COverlayMark* CMarkManager::AddMark(std::unique_ptr<COverlayMark> mark)
{
    if (!mark)
        return nullptr;
    // Any route link the mark carried is cleared, so it is listed as a free mark; route points are
    // reached through their route's Points().
    mark->SetRoute(nullptr);
    m_marks.push_back(std::move(mark));
    return m_marks.back().get();
}

COverlayRoute* CMarkManager::AddRoute(std::unique_ptr<COverlayRoute> route)
{
    if (!route)
        return nullptr;
    m_routes.push_back(std::move(route));
    return m_routes.back().get();
}

void CMarkManager::DropMarksFrom(size_t first) noexcept
{
    // Removes every mark beyond the first `first`, newest first. With first at or above the size,
    // nothing happens; with size 7 and first 5, the last two go.
    while (m_marks.size() > first)
        m_marks.pop_back();
}

void CMarkManager::DropRoutesFrom(size_t first) noexcept
{
    while (m_routes.size() > first)
        m_routes.pop_back();
}

std::string CMarkManager::NextNumberedName(const std::string& prefix) const
{
    uint64_t highest = 0;
    // Only names that start with the prefix and are longer than it count, and the highest number
    // plus one is used. If ParseNameNumber reads 2 from "WP2" and 9 from "WP9", prefix "WP" gives
    // "WP10"; with no match the result is the prefix and "1".
    for (const auto& m : m_marks) {
        const std::string& name = m->GetName();
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
            highest = std::max(highest, ParseNameNumber(name, prefix.size()));
    }
    return prefix + std::to_string(highest + 1);
}

std::string CMarkManager::NextRouteName() const
{
    uint64_t highest = 0;
    for (const auto& r : m_routes) {
        const std::string& name = r->GetName();
        // Any name of 'R' plus at least one character counts, deleted routes still in the list
        // included. If "R4" and a deleted "R7" read as 4 and 7, the next name is "R8".
        if (name.size() >= 2 && name[0] == 'R')
            highest = std::max(highest, ParseNameNumber(name, 1));
    }
    std::string name(1, 'R');
    name += std::to_string(highest + 1);
    return name;
}

COverlayMark* CMarkManager::CreateMarkAt(CRasterleafView* view, const std::string& name, double latitude,
                                         double longitude)
{
    // Latitudes beyond ±90 and longitudes beyond ±360 are refused; longitudes between 180 and 360
    // are stored unchanged.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90.0 ||
        std::fabs(longitude) > 360.0)
        return nullptr;
    // The pending action is run first, so whatever it finishes happens before the new mark exists.
    RunPendingAction();
    auto mark = std::make_unique<COverlayMark>();
    mark->SetName(name);
    mark->SetPosition(latitude, longitude);
    COverlayMark* added = AddMark(std::move(mark));
    added->SetState(COverlayObject::kChanged);
    // With a view, the new mark receives a tap at its own position, with zero screen coordinates.
    if (view)
        added->OnTap(*view, COverlayTap{0, 0, latitude, longitude});
    return added;
}

void CMarkManager::DeleteMark(COverlayMark* mark)
{
    if (!mark)
        return;
    // A route point is removed by its route rather than flagged. A free mark is flagged once and
    // stays in m_marks.
    if (COverlayRoute* route = mark->GetRoute()) {
        route->DeletePoint(mark);
        return;
    }
    if (!mark->IsDeleted())
        mark->ClearForDeletion();
}

void CMarkManager::DeleteRoute(COverlayRoute* route)
{
    if (!route || route->IsDeleted())
        return;
    // The route stays in m_routes as a deleted entry: it is flagged, emptied and then announced
    // once with kDeleted.
    route->MarkDeleted();
    route->Clear();
    route->NotifyChanged(COverlayObject::kDeleted);
}

COverlayRoute* CMarkManager::CreateRouteFromMark(COverlayMark* mark)
{
    if (!mark || mark->IsDeleted() || mark->IsRoutePoint())
        return nullptr;
    std::unique_ptr<COverlayMark> point;
    {
        // The scope spans only the construction of the point, so IsMakingRoutePoints is true just
        // while it is made.
        RoutePointScope scope;
        point = std::make_unique<COverlayMark>();
    }
    point->SetPosition(mark->GetLatitude(), mark->GetLongitude());
    point->SetName(mark->GetName());
    // A locked mark is kept; either way the route starts from a copy of it.
    if (!mark->IsLocked())
        DeleteMark(mark);
    point->SetIconAndColour(Settings().defaultWpIcon, Settings().defaultWpColor);
    auto made = std::make_unique<COverlayRoute>();
    made->SetName(NextRouteName());
    COverlayRoute* route = AddRoute(std::move(made));
    COverlayMark* first = route->AddPoint(std::move(point));
    StartBuilding(route, nullptr);
    route->NotifyChanged(COverlayObject::kChanged);
    // A plain name on the first point becomes the route's name plus "P1", such as "R3P1";
    // IsPlainPointName decides what counts as plain.
    if (IsPlainPointName(first->GetName()))
        first->SetName(route->GetName() + "P1");
    ShowRouteCreateHint();
    return route;
}

COverlayRoute* CMarkManager::BeginNewRoute()
{
    // The action before ends first: an empty route it was building goes, and
    // leaves its name to this one.
    SetPendingAction(nullptr, nullptr);
    auto made = std::make_unique<COverlayRoute>();
    made->SetName(NextRouteName());
    COverlayRoute* route = AddRoute(std::move(made));
    StartBuilding(route, nullptr);
    route->NotifyChanged(COverlayObject::kChanged);
    ShowRouteCreateHint();
    return route;
}

void CMarkManager::BeginInsertWaypoint(COverlayRoute* route, COverlayMark* point)
{
    if (!route || route->IsDeleted())
        return;
    // A point that is not in this route (IndexOf below zero) gives no insertion point.
    StartBuilding(route, route->IndexOf(point) >= 0 ? point : nullptr);
    route->NotifyChanged(COverlayObject::kChanged);
}

void CMarkManager::StartBuilding(COverlayRoute* route, COverlayMark* insertAfter)
{
    // Setting the action ends the one before, which may be another route's building.
    SetPendingAction(&CMarkManager::BuildingDone, route);
    m_routeBeingBuilt = route;
    m_insertAfter = insertAfter;
}

// The pending-action callback, where the void* is the route that was given to StartBuilding. A
// call for a route that is no longer being built does nothing.
void CMarkManager::BuildingDone(void* route)
{
    CMarkManager& manager = Get();
    if (manager.m_routeBeingBuilt != route)
        return;
    COverlayRoute* ended = manager.m_routeBeingBuilt;
    manager.EndRouteBuilding();
    // Finished before its first point: there is nothing to keep.
    if (ended->PointCount() == 0 && !ended->IsDeleted()) {
        manager.DeleteRoute(ended);
        // Nobody else ever heard of it, so no tombstone either (and its name is free again).
        if (!ended->HasSyncId())
            std::erase_if(manager.m_routes, [ended](const auto& r) { return r.get() == ended; });
    }
}

void CMarkManager::EndRouteBuilding()
{
    // The state is cleared before the notification, so listeners see the route as no longer being
    // built.
    COverlayRoute* route = m_routeBeingBuilt;
    m_routeBeingBuilt = nullptr;
    m_insertAfter = nullptr;
    ClearPendingActionFor(route);
    ClearStatusMessage();
    if (route)
        route->NotifyChanged(COverlayObject::kChanged);
}

void CMarkManager::ForgetRoute(const COverlayRoute* route)
{
    // Unlike EndRouteBuilding, this sends no notification. It only detaches the route from the
    // pending action and, when it is the one being built, from the building state.
    ClearPendingActionFor(route);
    if (m_routeBeingBuilt == route) {
        m_routeBeingBuilt = nullptr;
        m_insertAfter = nullptr;
        ClearStatusMessage();
    }
}

void CMarkManager::ShowRouteCreateHint()
{
    ShowHintOnce(Settings().routeCreateHint, kRouteCreateHint);
}

void CMarkManager::ShowOptimizeRouteTip()
{
    ShowHintOnce(Settings().optimizeRouteTip, kOptimizeRouteTip);
}

void CMarkManager::ForEachOverlay(uint32_t layer, const std::function<void(COverlayObject&)>& visit)
{
    // Deleted marks and routes are skipped. Each route that is not deleted is visited before its
    // points, and all of them get the same layer.
    for (const auto& m : m_marks)
        if (!m->IsDeleted()) {
            m->SetLayer(layer);
            visit(*m);
        }
    for (const auto& r : m_routes) {
        if (r->IsDeleted())
            continue;
        r->SetLayer(layer);
        visit(*r);
        for (const auto& p : r->Points()) {
            p->SetLayer(layer);
            visit(*p);
        }
    }
}

void CMarkManager::ClearForTesting()
{
    CancelGoto();
    m_goto = CDataGotoMark();
    m_held.Release();
    ReleaseAll();
}

void CMarkManager::ReleaseAll()
{
    // The building state and pending action are cleared before the lists are freed, so nothing
    // still points at a freed route. Routes go before marks.
    ClearPendingActionFor(m_routeBeingBuilt);
    m_routeBeingBuilt = nullptr;
    m_insertAfter = nullptr;
    COverlayTool::EndActiveTool();
    m_routes.clear();
    m_marks.clear();
}

bool CMarkManager::HasSameMark(const COverlayMark& mark) const
{
    // Deleted marks are compared as well; IsSameMark decides what matches.
    for (const auto& m : m_marks)
        if (m->IsSameMark(mark))
            return true;
    return false;
}

bool CMarkManager::HasSameRoute(const COverlayRoute& route) const
{
    for (const auto& r : m_routes)
        if (r->IsSameRoute(route))
            return true;
    return false;
}
