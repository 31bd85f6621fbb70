// The mark manager's navigation: go-to, route following, mark alarms and the
// lookups over its lists.
#include "foundation/notify/StatusLine.h"
#include "geodesy/Polygon.h"
#include "geodesy/TransverseMercator.h"
#include "geodesy/Units.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/OverlayMark.h"
#include "overlays/model/OverlayRoute.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Used twice: a leg start closer than this to the target gives no leg normal, and an own position
// this close to the target leaves bearing, direction and cross-track at their last values.
constexpr double kMinMoveMetres = 5.0;
// In ChooseRouteTarget a leg of this length or less is skipped, so points almost on top of each
// other make no leg.
constexpr double kMinLegMetres = 3.0;
// Auto-reverse acts only when speed over ground is above this, because a course over ground at
// near standstill says little about heading.
constexpr float kAutoReverseMinKnots = 0.5f;

} // namespace

// Mark number 7 gives 0x40000007, so one mark always posts and removes its alarm under the same
// id.
uint32_t CMarkManager::AlarmKey(const COverlayMark& mark)
{
    return kAlarmKeyBase + mark.GetMarkNumber();
}

// Membership is checked by address, so tombstones count. A route point counts only while its route
// is held here and still lists it. A free mark must be in m_marks.
bool CMarkManager::HoldsMark(const COverlayMark* mark) const
{
    if (!mark)
        return false;
    if (const COverlayRoute* route = mark->GetRoute())
        return HoldsRoute(route) && route->IndexOf(mark) >= 0;
    for (const auto& m : m_marks)
        if (m.get() == mark)
            return true;
    return false;
}

// Compares addresses only; deleted routes are still held.
bool CMarkManager::HoldsRoute(const COverlayRoute* route) const
{
    for (const auto& r : m_routes)
        if (r.get() == route)
            return true;
    return false;
}

// The go-to and follow flags are in the store: each change is announced (a
// redraw only, which leaves navigation as it is) so that the store is saved.
void CMarkManager::ResetGoto()
{
    if (m_goto.target && m_goto.target->IsGotoTarget()) {
        m_goto.target->SetGotoTarget(false);
        m_goto.target->AnnounceUpdate();
    }
    if (m_goto.route && m_goto.route->IsFollowed()) {
        m_goto.route->SetFollowed(false);
        m_goto.route->AnnounceUpdate();
    }
    // The target is left as it is: GotoMark and CancelGoto set it next through SetTarget, which
    // also keeps the base pointer in step.
    m_goto.route = nullptr;
    m_routeObject = nullptr;
    m_goto.next = nullptr;
    m_nextObject = nullptr;
    m_goto.bearing = CDataGotoMark::kNoBearing;
    m_goto.plane = CLocalPlane();
    m_goto.remaining = 0;
    m_goto.legLength = 0;
    m_goto.legNormalX = m_goto.legNormalY = 0;
}

// Sends the whole go-to state to every CDataGotoMark listener; OnGPSPosition does its measuring
// only when such listeners exist.
void CMarkManager::PublishGoto()
{
    FireEvent<CDataGotoMark>(m_goto);
}

// The base pointer is kept beside the mark so that OnOverlayObject can match deletion events by
// address alone.
void CMarkManager::SetTarget(COverlayMark* target)
{
    m_goto.target = target;
    m_targetObject = target;
}

// A scratch manager never navigates. ResetGoto runs first so the old target or route loses its
// flag. The plane is then centred on the mark, so each fix's x,y is its offset from the target.
// The leg normal stays zero until a fix more than 5 m away sets the leg start there.
bool CMarkManager::GotoMark(COverlayMark* mark)
{
    if (m_scratch || !mark || mark->IsDeleted() || !mark->HasPosition() || !HoldsMark(mark))
        return false;
    ResetGoto();
    SetTarget(mark);
    mark->SetGotoTarget(true);
    m_goto.plane.SetOrigin(mark->GetLatitude(), mark->GetLongitude());
    mark->AnnounceUpdate();
    PublishGoto();
    return true;
}

// Publishing with a null target tells listeners that navigation has ended.
void CMarkManager::CancelGoto()
{
    ResetGoto();
    SetTarget(nullptr);
    PublishGoto();
}

// CancelGoto drops any single-mark go-to. Clearing the leg cache makes the next fix rebuild the
// legs, and that fix also chooses the first target; nothing is published here.
bool CMarkManager::FollowRoute(COverlayRoute* route)
{
    if (m_scratch || !route || route->IsDeleted() || !HoldsRoute(route))
        return false;
    CancelGoto();
    m_goto.route = route;
    m_routeObject = route;
    route->SetFollowed(true);
    route->LegCache().clear();
    route->AnnounceUpdate();
    return true;
}

// The target is the plane's origin, so the leg runs from (x,y) to (0,0) and (-y,x)/length is its
// normal. Example: a start 100 m south at (0,-100) gives length 100 and normal (1,0). An own
// position at (10,-50) then has cross-track 10, east of the line.
void CMarkManager::SetLegStart(double latitude, double longitude)
{
    double x = 0, y = 0;
    m_goto.plane.ToXY(latitude, longitude, x, y);
    m_goto.legStartX = x;
    m_goto.legStartY = y;
    const double length = std::hypot(x, y);
    m_goto.legLength = float(length);
    if (length > kMinMoveMetres) {
        m_goto.legNormalX = float(-y / length);
        m_goto.legNormalY = float(x / length);
    } else {
        m_goto.legNormalX = m_goto.legNormalY = 0;
    }
}

// The legs are built once per cleared cache. Each fix then marks which legs the boat has passed
// the start of and picks the leg it is on. If no leg's cross distance beats the distance to the
// route's first point, the boat is sent to that point.
bool CMarkManager::ChooseRouteTarget(const CDataGPSPosition& fix, COverlayMark*& target,
                                     COverlayMark*& legStart)
{
    COverlayRoute& route = *m_goto.route;
    std::vector<COverlayRoute::Leg>& legs = route.LegCache();
    CLocalPlane& plane = route.LegPlane();
    const auto& points = route.Points();
    if (legs.empty()) {
        // Each longitude is taken relative to the point before it, so that a
        // route over 180 degrees is one short stretch rather than a box round
        // the world; the plane sits on the middle of that stretch.
        const auto unwrap = [](double previous, double longitude) {
            return previous + geodesy::NormalizeLongitude(longitude - previous);
        };
        // Fewer than two points can make no leg.
        if (points.size() < 2)
            return false;
        CBoundingBox box;
        double last = 0;
        for (const auto& p : points)
            if (p->HasPosition()) {
                // The first positioned point sets the reference. Example: 179 then -179 unwraps to
                // 181, so the box spans 179..181 and its middle is 180.
                last = box.IsEmpty() ? p->GetLongitude() : unwrap(last, p->GetLongitude());
                box.Extend(last, p->GetLatitude());
            }
        if (box.IsEmpty())
            return false;
        // The middle may lie outside -180..180. It is normalised only for the origin, while x
        // below is measured from the unwrapped value.
        const double middle = (box.minX + box.maxX) / 2;
        plane.SetOrigin((box.minY + box.maxY) / 2, geodesy::NormalizeLongitude(middle));
        if (!plane.IsUsable())
            return false;
        const COverlayMark* start = nullptr;
        double sx = 0, sy = 0;
        for (const auto& p : points) {
            if (!p->HasPosition())
                continue;
            last = start ? unwrap(last, p->GetLongitude()) : p->GetLongitude();
            // Flat metres east of the middle and north of the reference latitude, using the
            // plane's scale per degree.
            const double x = (last - middle) * plane.MetresPerDegreeLongitude();
            const double y = (p->GetLatitude() - plane.RefLatitude()) * plane.MetresPerDegreeLatitude();
            if (!start) {
                start = p.get();
                sx = x;
                sy = y;
                continue;
            }
            const double length = std::hypot(x - sx, y - sy);
            // A short leg is skipped; its end does not start the next one.
            if (!(length > kMinLegMetres))
                continue;
            // Each leg keeps its unit direction, both ends in plane metres, its length and the
            // point it leads to.
            COverlayRoute::Leg leg;
            leg.to = p.get();
            leg.dirX = (x - sx) / length;
            leg.dirY = (y - sy) / length;
            leg.fromX = sx;
            leg.fromY = sy;
            leg.toX = x;
            leg.toY = y;
            leg.length = length;
            legs.push_back(leg);
            sx = x;
            sy = y;
        }
        // Walking backwards, each leg gets the length of all legs after it. Legs of 100, 200 and
        // 300 m get 500, 300 and 0.
        double after = 0;
        for (size_t i = legs.size(); i-- > 0;) {
            legs[i].remaining = float(after);
            after += legs[i].length;
        }
    }
    if (legs.empty())
        return false;

    // The own position goes into the route's plane, the same frame as the leg ends.
    double ox = 0, oy = 0;
    plane.ToXY(fix.m_latitude, fix.m_longitude, ox, oy);
    for (size_t i = 0; i < legs.size(); ++i) {
        COverlayRoute::Leg& leg = legs[i];
        // Adding the previous leg's direction tilts the boundary at a leg's start to the bisector
        // of the turn. `within` means the boat is past that boundary, and crossSq is its squared
        // distance from the leg's line.
        double nx = leg.dirX, ny = leg.dirY;
        if (i > 0) {
            nx += legs[i - 1].dirX;
            ny += legs[i - 1].dirY;
        }
        // East of the leg's start the short way round, wherever the plane sits.
        const double rx = plane.ShortEastOffset(ox - leg.fromX), ry = oy - leg.fromY;
        leg.within = rx * nx + ry * ny >= 0;
        if (leg.within) {
            const double cross = leg.dirX * ry - leg.dirY * rx;
            leg.crossSq = cross * cross;
        }
    }
    // The baseline is the squared distance to the first leg's start. A leg must come closer than
    // this to be chosen.
    const double fx = plane.ShortEastOffset(ox - legs.front().fromX), fy = oy - legs.front().fromY;
    double bestSq = fx * fx + fy * fy;
    ptrdiff_t best = -1;
    for (size_t i = 0; i < legs.size(); ++i) {
        // A candidate is a leg the boat has passed the start of while not yet past the next leg's
        // start; among candidates the smallest cross distance wins.
        const bool candidate = legs[i].within && (i + 1 == legs.size() || !legs[i + 1].within);
        if (candidate && legs[i].crossSq < bestSq) {
            bestSq = legs[i].crossSq;
            best = ptrdiff_t(i);
        }
    }
    COverlayMark* first = nullptr;
    for (const auto& p : points)
        if (p->HasPosition()) {
            first = p.get();
            break;
        }
    if (best >= 0) {
        const size_t i = size_t(best);
        target = legs[i].to;
        m_goto.remaining = legs[i].remaining;
        // The first leg starts at the first positioned point, not at legs[i-1].
        legStart = i > 0 ? legs[i - 1].to : first;
        m_goto.next = i + 1 < legs.size() ? legs[i + 1].to : nullptr;
    } else {
        // With no leg chosen the boat heads for the first point, and the remaining distance is the
        // whole route.
        target = first;
        m_goto.remaining = float(legs.front().length) + legs.front().remaining;
        legStart = nullptr;
        m_goto.next = legs.front().to;
    }
    m_nextObject = m_goto.next;
    return target != nullptr;
}

// Fixes without a position are ignored. Alarms are checked even when nobody listens for go-to
// data.
void CMarkManager::OnGPSPosition(const CDataGPSPosition& fix)
{
    if (m_scratch || fix.m_fixStatus == CDataGPSPosition::kNoFix || !fix.HasPosition())
        return;
    if (HasListeners<CDataGotoMark>()) {
        if (m_goto.route) {
            COverlayRoute* route = m_goto.route;
            const float cog = fix.m_cog;
            // Auto-reverse needs a target that is the last point, less than a fifth of the leg
            // from it, and a usable course. Example: bearing 10 and cog 200 fold to -190, which is
            // 170 and over 135, so the boat is heading away and the route is reversed.
            if (Settings().autoReverse && m_goto.target && !route->Points().empty() &&
                m_goto.target == route->Points().back().get() && m_goto.distance < 0.2f * m_goto.legLength &&
                std::isfinite(cog) && cog < 900 && m_goto.bearing < 900 && fix.m_sog > kAutoReverseMinKnots) {
                const double turn = std::fabs(NormalizeDegrees180(double(m_goto.bearing) - cog));
                // Reversing announces the route changed, which forgets the target.
                if (turn > 135)
                    route->Reverse();
            }
            COverlayMark* target = nullptr;
            COverlayMark* legStart = nullptr;
            if (m_goto.route && ChooseRouteTarget(fix, target, legStart)) {
                if (target != m_goto.target) {
                    SetTarget(target);
                    m_goto.legNormalX = m_goto.legNormalY = 0;
                    m_goto.plane.SetOrigin(target->GetLatitude(), target->GetLongitude());
                    if (legStart)
                        SetLegStart(legStart->GetLatitude(), legStart->GetLongitude());
                }
            } else if (m_goto.target) {
                SetTarget(nullptr);
                m_goto.plane = CLocalPlane();
            }
        }
        // Because the target is the origin, (-x,-y)/d points from the boat to the target. Inside 5
        // m only the distance is renewed, yet the state is still published.
        if (m_goto.IsPlaneSet()) {
            double x = 0, y = 0;
            m_goto.plane.ToXY(fix.m_latitude, fix.m_longitude, x, y);
            m_goto.ownX = x;
            m_goto.ownY = y;
            const double d = std::hypot(x, y);
            m_goto.distance = float(d);
            if (d > kMinMoveMetres) {
                m_goto.toTargetX = float(-x / d);
                m_goto.toTargetY = float(-y / d);
                m_goto.bearing = VectorToCourse(m_goto.toTargetY, m_goto.toTargetX);
                if (!m_goto.IsLegNormalValid())
                    SetLegStart(fix.m_latitude, fix.m_longitude);
                // Signed distance from the leg line along its normal; it is zero while the normal
                // is zero.
                m_goto.crossTrack = float(m_goto.legNormalX * x + m_goto.legNormalY * y);
            }
            PublishGoto();
        }
    }
    CheckAlarms(fix);
}

// Only free marks raise alarms. An alarm stands while the distance is in [inner, outer); an inner
// radius above zero makes it an anchor alarm. A deleted or positionless mark gets -1, which is
// outside any band whose inner radius is not negative, so a raised alarm is removed.
void CMarkManager::CheckAlarms(const CDataGPSPosition& fix)
{
    if (!Settings().notifications)
        return;
    for (const auto& m : m_marks) {
        COverlayMark& mark = *m;
        const float outer = mark.GetOuterRadius();
        if (!(outer > 0))
            continue;
        const float inner = mark.GetInnerRadius();
        const double d = mark.HasPosition() && !mark.IsDeleted()
                             ? fix.m_plane.DistanceTo(mark.GetLatitude(), mark.GetLongitude())
                             : -1.0;
        if (d >= inner && d < outer) {
            std::string distance;
            CDefaultUnits::Get().FormatDistance(float(d), distance);
            PostUserNotification(AlarmKey(mark), inner > 0 ? "Anchor alarm" : "Mark proximity alarm",
                                 mark.GetName() + " is " + distance + " away");
            mark.SetAlarmRaised(true);
        } else if (mark.IsAlarmRaised()) {
            RemoveUserNotification(AlarmKey(mark));
            mark.SetAlarmRaised(false);
        }
    }
}

void CMarkManager::OnOverlayObject(const COverlayObject& object)
{
    if (m_scratch)
        return;
    const COverlayObject* changed = &object;
    // The route pointers are nulled before CancelGoto, so ResetGoto never calls into the route
    // being destroyed, nor into its point as target.
    if (object.GetState() == COverlayObject::kDeleted) {
        // Only pointers are compared: the object may be half destroyed.
        if (changed == m_routeObject) {
            m_goto.route = nullptr;
            m_routeObject = nullptr;
            if (m_goto.target && m_goto.target->GetRoute())
                SetTarget(nullptr);
            m_goto.next = nullptr;
            m_nextObject = nullptr;
            CancelGoto();
        } else if (changed == m_targetObject || changed == m_nextObject ||
                   (m_goto.route && object.GetKind() == COverlayObject::kKindMark)) {
            // While following, any deleted mark may be a point of the route, so target and legs
            // are dropped and chosen again on the next fix.
            if (m_goto.route) {
                // A point of the followed route went: choose again on the next fix.
                SetTarget(nullptr);
                m_goto.next = nullptr;
                m_nextObject = nullptr;
                m_goto.plane = CLocalPlane();
                m_goto.route->LegCache().clear();
            } else if (changed == m_targetObject) {
                // The deleted target is forgotten before CancelGoto, so ResetGoto does not touch
                // it.
                SetTarget(nullptr);
                CancelGoto();
            }
        }
        // A route being built that is deleted ends the building.
        if (changed == m_routeBeingBuilt)
            ForgetRoute(m_routeBeingBuilt);
        return;
    }
    if (object.GetState() != COverlayObject::kChanged)
        return;
    // A change to the followed route or its target invalidates the legs; the next fix rebuilds
    // them and picks a target.
    if (m_goto.route && (changed == m_routeObject || changed == m_targetObject)) {
        m_goto.route->LegCache().clear();
        SetTarget(nullptr);
        m_goto.next = nullptr;
        m_nextObject = nullptr;
        m_goto.plane = CLocalPlane();
    } else if (changed == m_targetObject && !m_goto.route && m_goto.target->HasPosition()) {
        // The target moved: the leg keeps its start on the chart.
        const bool keepLeg = m_goto.IsLegNormalValid();
        double lat = 0, lon = 0;
        // The leg start is read back to latitude and longitude in the old plane and then projected
        // into the new one, so it stays on the same spot of the chart.
        if (keepLeg)
            m_goto.plane.FromXY(m_goto.legStartX, m_goto.legStartY, lat, lon);
        m_goto.plane.SetOrigin(m_goto.target->GetLatitude(), m_goto.target->GetLongitude());
        if (keepLeg)
            SetLegStart(lat, lon);
    }
}

// Free marks only, tombstones skipped; with duplicate names the first in list order wins.
COverlayMark* CMarkManager::FindMarkByName(const std::string& name) const
{
    for (const auto& m : m_marks)
        if (!m->IsDeleted() && m->GetName() == name)
            return m.get();
    return nullptr;
}

// Id 0 means no id, so it never matches.
COverlayMark* CMarkManager::FindMarkBySyncId(uint64_t id) const
{
    if (id == 0)
        return nullptr;
    auto found = std::find_if(m_marks.begin(), m_marks.end(),
                              [&](const auto& m) { return m->HasSyncId() && m->GetSyncId() == id; });
    return found != m_marks.end() ? found->get() : nullptr;
}

// AddMark may return null, and that is passed on.
COverlayMark* CMarkManager::FindOrAddMark(const std::string& name)
{
    if (COverlayMark* mark = FindMarkByName(name))
        return mark;
    auto made = std::make_unique<COverlayMark>();
    made->SetName(name);
    return AddMark(std::move(made));
}

// Results are appended to `out` without clearing it; n of 0 is taken as 1. The stable sort keeps
// list order for equal distances.
void CMarkManager::GetNearestMarks(double latitude, double longitude, size_t n,
                                   std::vector<COverlayMark*>& out) const
{
    const CLocalPlane plane(latitude, longitude);
    std::vector<std::pair<double, COverlayMark*>> found;
    for (const auto& m : m_marks)
        if (m->IsVisible() && m->HasPosition())
            found.emplace_back(plane.Distance(latitude, longitude, m->GetLatitude(), m->GetLongitude()),
                               m.get());
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t take = std::min(found.size(), std::max<size_t>(n, 1));
    for (size_t i = 0; i < take; ++i)
        out.push_back(found[i].second);
}

void CMarkManager::GetNearestRoutes(double latitude, double longitude, size_t n,
                                    std::vector<COverlayRoute*>& out) const
{
    const CLocalPlane plane(latitude, longitude);
    std::vector<std::pair<double, COverlayRoute*>> found;
    for (const auto& r : m_routes) {
        if (!r->IsVisible())
            continue;
        // A route with no positioned point keeps 1e10, so it sorts last but is still listed.
        double nearest = 1e10;
        for (const auto& p : r->Points())
            if (p->HasPosition())
                nearest = std::min(nearest,
                                   plane.Distance(latitude, longitude, p->GetLatitude(), p->GetLongitude()));
        found.emplace_back(nearest, r.get());
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t take = std::min(found.size(), std::max<size_t>(n, 1));
    for (size_t i = 0; i < take; ++i)
        out.push_back(found[i].second);
}

namespace {

// A route must be strictly closer than the limit; on equal distance the earlier route stays. A
// non-finite position or a limit that is not positive finds nothing.
COverlayRoute* FindRouteNear(const std::vector<std::unique_ptr<COverlayRoute>>& routes, double latitude,
                             double longitude, double limit, bool atEnd)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !(limit > 0))
        return nullptr;
    const CLocalPlane plane(latitude, longitude);
    COverlayRoute* best = nullptr;
    double bestDistance = limit;
    for (const auto& r : routes) {
        if (r->IsDeleted() || r->Points().empty())
            continue;
        const COverlayMark& p = atEnd ? *r->Points().back() : *r->Points().front();
        if (!p.HasPosition())
            continue;
        const double d = plane.DistanceTo(p.GetLatitude(), p.GetLongitude());
        if (d < bestDistance) {
            bestDistance = d;
            best = r.get();
        }
    }
    return best;
}

} // namespace

COverlayRoute* CMarkManager::FindRouteEndingNear(double latitude, double longitude, double limitMetres) const
{
    return FindRouteNear(m_routes, latitude, longitude, limitMetres, true);
}

COverlayRoute* CMarkManager::FindRouteStartingNear(double latitude, double longitude,
                                                   double limitMetres) const
{
    return FindRouteNear(m_routes, latitude, longitude, limitMetres, false);
}

void CMarkManager::SetAllMarksVisible(bool visible)
{
    for (const auto& m : m_marks) {
        // Tombstones keep their visibility.
        if (m->IsDeleted())
            continue;
        m->SetVisible(visible);
        m->SetState(COverlayObject::kChanged);
    }
}

void CMarkManager::SetAllRoutesVisible(bool visible)
{
    for (const auto& r : m_routes) {
        if (r->IsDeleted())
            continue;
        r->SetVisible(visible);
        r->NotifyChanged(COverlayObject::kChanged);
    }
}

void CMarkManager::PurgeTombstones(double time)
{
    // A tombstone goes only if it has not been modified since `time`.
    const auto purged = [time](const auto& object) {
        return object->IsDeleted() && !object->ModifiedSince(time);
    };
    const auto purge = [&purged](auto& list) {
        // The store holds the tombstones: each one that goes is announced
        // (again), so that the store is saved without it.
        for (const auto& object : list)
            if (purged(object))
                object->SetState(COverlayObject::kDeleted);
        // erase_if destroys the objects through their unique_ptrs, so the announcements above must
        // come first, while the objects still exist.
        std::erase_if(list, purged);
    };
    purge(m_marks);
    purge(m_routes);
}
