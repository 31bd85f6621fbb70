/*
 * Keeps the list of tracks, where the last entry is the one that recording grows, and feeds it
 * from GPS fixes and start-timer events. OnGPSPosition finds or starts the recorded track, decides
 * from the time gap, distance and deviation whether a fix becomes a point, and then fires a track
 * event. The recording state lives in the persistent setting doRecordTrack, and AddTrack,
 * AppendTrack and StartRecordingInto all keep the recorded track last. Deletion leaves tombstones
 * that PurgeTombstones drops later, and FireManagerChanged tells listeners that the list changed.
 */
#include "overlays/model/TrackManager.h"

#include "foundation/events/Clock.h"
#include "foundation/notify/StatusLine.h"
#include "foundation/util/FormatString.h"
#include "foundation/util/Xml.h"
#include "geodesy/Units.h"
#include "mapview/overlay/OverlayTool.h"
#include "mapview/ownship/OverlayGPSPosition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Bounds of OnStartTimer's window, in seconds from now until the start: a start more than 0.1 s
// past, or 3600 s or more ahead, is ignored.
constexpr double kStartWindowBefore = -0.1; // seconds
constexpr double kStartWindowAhead = 3600;
// IsDenseTrack needs at least 101 points averaging under 5 s apart; e.g. 600 points over 1200 s
// give 2 s a point, so the track is dense.
constexpr size_t kThinningMinPoints = 101;
constexpr double kThinningMaxInterval = 5.0; // seconds per point
// Only a last track with this exact name is deleted by BeginSimulationTrack and
// EndSimulationTrack.
const char* const kSimulationName = "Simulation";

} // namespace

void CTrackManager::Persistant::Exchange()
{
    ExchangeBool("doRecordTrack", doRecordTrack);
}

CTrackManager::Persistant& CTrackManager::Settings()
{
    // Built on first use and shared by every caller; IsRecording reads its flag.
    static Persistant settings;
    return settings;
}

CTrackManager& CTrackManager::Get()
{
    static CTrackManager manager;
    return manager;
}

CTrackManager::CTrackManager() = default;

CTrackManager::~CTrackManager()
{
    // Pops from the back, so tracks are destroyed last first.
    while (!m_tracks.empty())
        m_tracks.pop_back();
}

namespace {

bool HasTime(const CTrackPoint& point)
{
    // A time of 0 counts as no time, and so does NaN or infinity.
    return point.time != 0 && std::isfinite(point.time);
}

// From the first to the last point that carry a time; 0 when fewer than two
// do or the times run backwards, as for a track without times. Points from
// other programs may lack a time at either end.
double TimedSpan(const COverlayTrack& track)
{
    // The first timed point is searched forward section by section and the last one backward, so
    // untimed points at either end are passed over.
    const CTrackPoint* first = nullptr;
    const CTrackPoint* last = nullptr;
    for (const auto& section : track.Sections()) {
        for (uint32_t i = 0; i < section->Count() && !first; ++i)
            if (HasTime(section->Point(i)))
                first = &section->Point(i);
        if (first)
            break;
    }
    const auto& sections = track.Sections();
    for (size_t s = sections.size(); s-- > 0 && !last;)
        for (uint32_t i = sections[s]->Count(); i-- > 0 && !last;)
            if (HasTime(sections[s]->Point(i)))
                last = &sections[s]->Point(i);
    // The negated comparison also returns 0 when first and last are the same point, e.g. a single
    // timed point at 100 gives 100 - 100.
    if (!first || !last || !(last->time > first->time))
        return 0;
    return last->time - first->time;
}

} // namespace

bool CTrackManager::IsDenseTrack(const COverlayTrack& track)
{
    const size_t n = track.PointCount();
    // Divides by every point, timed or not; a track without times has span 0, so it counts as
    // dense once it has 101 points.
    return n >= kThinningMinPoints && TimedSpan(track) / double(n) < kThinningMaxInterval;
}

COverlayTrack* CTrackManager::FindTrackBySyncId(uint64_t id) const
{
    if (id == 0)
        return nullptr;
    // HasSyncId is checked first because GetSyncId would make an id for a track that has none.
    auto found = std::find_if(m_tracks.begin(), m_tracks.end(),
                              [&](const auto& t) { return t->HasSyncId() && t->GetSyncId() == id; });
    return found != m_tracks.end() ? found->get() : nullptr;
}

COverlayTrack* CTrackManager::RecordedTrack() const
{
    // The recorded track is the last one, and only while recording is on and it is not a
    // tombstone.
    if (!IsRecording() || m_tracks.empty() || m_tracks.back()->IsDeleted())
        return nullptr;
    return m_tracks.back().get();
}

COverlayTrack* CTrackManager::AddTrack(std::unique_ptr<COverlayTrack> track)
{
    if (!track)
        return nullptr;
    COverlayTrack* raw = track.get();
    // While a track records, the new one goes before it, so the recorded track stays last.
    if (RecordedTrack())
        m_tracks.insert(m_tracks.end() - 1, std::move(track));
    else
        m_tracks.push_back(std::move(track));
    return raw;
}

COverlayTrack* CTrackManager::AppendTrack(std::unique_ptr<COverlayTrack> track)
{
    if (!track)
        return nullptr;
    m_tracks.push_back(std::move(track));
    return m_tracks.back().get();
}

std::unique_ptr<COverlayTrack> CTrackManager::TakeTrack(const COverlayTrack* track) noexcept
{
    for (auto it = m_tracks.begin(); it != m_tracks.end(); ++it) {
        if (it->get() == track) {
            // Moved out before the erase, which would otherwise destroy it; no tombstone is left
            // and no event is fired.
            std::unique_ptr<COverlayTrack> taken = std::move(*it);
            m_tracks.erase(it);
            return taken;
        }
    }
    return nullptr;
}

void CTrackManager::FireManagerChanged()
{
    FireEvent<CTrackManager>(*this);
}

void CTrackManager::SetRecording(bool on)
{
    // SetModified only marks the setting; callers that must persist it at once also call
    // PersistantData::SaveAll.
    Settings().doRecordTrack = on;
    Settings().SetModified();
}

COverlayTrack* CTrackManager::StartNewTrack()
{
    auto track = std::make_unique<COverlayTrack>();
    // Named one past the highest T number, e.g. T7 after T3 and T6.
    track->SetName(NextTrackName());
    return AppendTrack(std::move(track));
}

void CTrackManager::ToggleRecording()
{
    const bool on = !IsRecording();
    SetRecording(on);
    // The setting is saved at once, before the track list changes.
    PersistantData::SaveAll();
    if (on) {
        StartNewTrack();
    } else if (!m_tracks.empty() && !m_tracks.back()->IsDeleted() && m_tracks.back()->IsTrivial()) {
        DeleteTrack(m_tracks.back().get());
    }
    FireManagerChanged();
}

std::string CTrackManager::NextTrackName() const
{
    int highest = 0;
    for (const auto& track : m_tracks) {
        const std::string& name = track->GetName();
        // Only names of T plus at least one character count; atoi reads the leading digits, so
        // T12a counts as 12 and Tx as 0. Tombstones have empty names and never count.
        if (name.size() >= 2 && name[0] == 'T')
            highest = std::max(highest, std::atoi(name.c_str() + 1));
    }
    std::string name;
    FormatString(name, "T%d", highest + 1);
    return name;
}

void CTrackManager::DeleteTrack(COverlayTrack* track)
{
    if (!track || track->IsDeleted())
        return;
    // Compared before MarkDeleted, because RecordedTrack skips tombstones.
    const bool recorded = track == RecordedTrack();
    if (recorded) {
        // The panel button and the menu title follow the setting.
        SetRecording(false);
        FireManagerChanged();
    }
    // Taken before ClearSections empties the sections.
    const bool announced = recorded || !track->Sections().empty();
    track->MarkDeleted();
    track->ClearSections();
    // The tombstone keeps its sync id while its texts are emptied.
    track->SetName(std::string());
    track->SetDescription(std::string());
    track->SetCategory(std::string());
    // A track without points has no section to announce its deletion.
    if (!announced)
        FireManagerChanged();
}

void CTrackManager::DeleteAllTracks()
{
    // Each DeleteTrack only marks a tombstone; the purge at Now() then removes those that
    // ModifiedSince does not keep.
    for (const auto& track : m_tracks)
        DeleteTrack(track.get());
    PurgeTombstones(CSyncable::Now());
}

void CTrackManager::PurgeTombstones(double time)
{
    // Purged tracks stay owned by the old vector, which kept holds after the swap, and are
    // destroyed at the end of the method, after the event.
    std::vector<std::unique_ptr<COverlayTrack>> kept;
    kept.reserve(m_tracks.size());
    bool stored = false;
    for (auto& track : m_tracks) {
        // Live tracks are always kept, and a tombstone is kept when it changed after `time`.
        if (!track->IsDeleted() || track->ModifiedSince(time))
            kept.push_back(std::move(track));
        else
            stored = stored || !track->IsDoNotSync();
    }
    m_tracks.swap(kept);
    // Only a tombstone to be synchronised is in the store (a save purges the others first).
    if (stored)
        FireManagerChanged();
}

void CTrackManager::StartRecordingInto(COverlayTrack* track)
{
    if (!track || track->IsDeleted())
        return;
    if (IsRecording())
        SetRecording(false);
    // Only a track held here is moved to the end to become the recorded one.
    auto it = std::find_if(m_tracks.begin(), m_tracks.end(), [&](const auto& t) { return t.get() == track; });
    if (it == m_tracks.end())
        return;
    std::unique_ptr<COverlayTrack> owned = std::move(*it);
    m_tracks.erase(it);
    m_tracks.push_back(std::move(owned));
    const COverlayGPSPosition& own = COverlayGPSPosition::Global();
    // Seeds the track with the current fix at once, when there is one, instead of waiting for the
    // next fix.
    if (own.m_fixStatus != CDataGPSPosition::kNoFix && own.HasPosition())
        track->AddPoint(
            CTrackPoint{own.m_latitude, own.m_longitude, own.m_fixTime, own.m_altitude, own.m_hdop}, true);
    // Forgotten after the point is added, so later statistics include it.
    track->ForgetStatistics();
    // Turned on only after the track is last, so RecordedTrack returns it.
    SetRecording(true);
    PersistantData::SaveAll();
    FireManagerChanged();
}

COverlayTrack* CTrackManager::CurrentTrack()
{
    if (m_tracks.empty())
        return nullptr;
    COverlayTrack* track = m_tracks.back().get();
    // The last track is returned even when it is a tombstone or recording is off.
    track->EnsureStatistics();
    return track;
}

void CTrackManager::WithCurrentTrack(const std::function<void(COverlayTrack&)>& function)
{
    if (COverlayTrack* track = CurrentTrack())
        function(*track);
}

void CTrackManager::ForEachSection(uint32_t layer, const std::function<void(COverlayObject&)>& visit)
{
    (void)layer;
    for (const auto& track : m_tracks) {
        // Tombstones are skipped; DeleteTrack has already cleared their sections.
        if (track->IsDeleted())
            continue;
        for (const auto& section : track->Sections())
            visit(*section);
    }
}

void CTrackManager::DeleteTracksIf(const std::function<bool(const COverlayTrack&)>& predicate)
{
    for (const auto& track : m_tracks)
        if (!track->IsDeleted() && predicate(*track))
            DeleteTrack(track.get());
}

bool CTrackManager::HasSameTrack(const COverlayTrack& track) const
{
    return std::any_of(m_tracks.begin(), m_tracks.end(),
                       [&](const auto& t) { return t->IsSameTrack(track); });
}

void CTrackManager::SetAllVisible(bool visible)
{
    for (const auto& track : m_tracks)
        if (!track->IsDeleted()) {
            track->SetVisible(visible);
            // Each section is told it changed, so views pick up the new flag.
            track->NotifySections(COverlayObject::kUpdated);
        }
}

void CTrackManager::SetAllDoNotSync(bool doNotSync)
{
    for (const auto& track : m_tracks)
        if (!track->IsDeleted())
            track->SetDoNotSync(doNotSync);
    // One event after all flags change, whereas SetAllVisible notifies each section.
    FireManagerChanged();
}

void CTrackManager::BeginSimulationTrack()
{
    // Read before the delete, which stops the recording of the old track.
    const bool recording = IsRecording();
    // Only a leftover simulation track in last place is removed; a user's track stays.
    if (!m_tracks.empty() && m_tracks.back()->GetName() == kSimulationName)
        DeleteTrack(m_tracks.back().get());
    if (!recording)
        return;
    // Set again because DeleteTrack turns recording off when the simulation track was the recorded
    // one.
    SetRecording(true);
    auto track = std::make_unique<COverlayTrack>();
    track->SetName(kSimulationName);
    // The simulation's points stay out of synchronisation.
    track->SetDoNotSync(true);
    AppendTrack(std::move(track));
    FireManagerChanged();
}

void CTrackManager::EndSimulationTrack()
{
    // The simulation's own track goes, the user's choice to record stays:
    // closing the connection (at every quit) must not turn recording off.
    const bool recording = IsRecording();
    if (!m_tracks.empty() && m_tracks.back()->GetName() == kSimulationName)
        DeleteTrack(m_tracks.back().get());
    // Restored only when the delete turned recording off, so listeners hear of it once.
    if (recording && !IsRecording()) {
        SetRecording(true);
        FireManagerChanged();
    }
}

void CTrackManager::OnGPSPosition(const CDataGPSPosition& fix)
{
    // Recording off, no fix, no position or a non-finite fix time all drop the fix.
    if (!IsRecording() || fix.m_fixStatus == CDataGPSPosition::kNoFix || !fix.HasPosition() ||
        !std::isfinite(fix.m_fixTime))
        return;
    // A non-finite altitude or hdop is stored as 0.
    const CTrackPoint point{fix.m_latitude, fix.m_longitude, fix.m_fixTime,
                            std::isfinite(fix.m_altitude) ? fix.m_altitude : 0.0f,
                            std::isfinite(fix.m_hdop) ? fix.m_hdop : 0.0f};
    COverlayTrack* track = RecordedTrack();
    double dt = 0, d = 0;
    bool append = true;
    // Without a recorded track, e.g. after it was deleted, a new one starts and the fix is
    // appended with dt and d at 0.
    if (!track) {
        track = StartNewTrack();
    } else if (track->HasPoints()) {
        const CTrackPoint& last = track->LastPoint();
        dt = point.time - last.time;
        // A gap over 21600 s, or a clock going back, starts a new track: e.g. last at 1000 and fix
        // at 23000 gives dt 22000.
        if (dt > kNewTrackGap || dt < 0) {
            track = StartNewTrack();
            dt = 0;
        } else {
            // Metres in a local plane centred on the last point, compared with kRecordDistance.
            d = CLocalPlane(last.latitude, last.longitude).DistanceTo(point.latitude, point.longitude);
            // A fix with the last point's time adds nothing: a device that
            // repeats its sentences would otherwise add points by the thousand.
            append = dt > 0 && (fix.DeviatesFromAverage() || dt >= kRecordInterval || d >= kRecordDistance);
        }
    }
    // E.g. dt 5 s, d 8 m and no deviation skip the point, while dt 20 s or d 20 m append it. The
    // event below fires either way.
    if (append)
        track->RecordPoint(point, dt, d, fix.GetSpeed());
    FireEvent<COverlayTrack>(*track);
}

void CTrackManager::OnStartTimer(const CDataStartTimer& timer)
{
    // Only a timer that asks for a new track at the start is acted on.
    if (!timer.m_newTrackAtStart)
        return;
    const double start = timer.m_timeOfStart;
    if (!(start > 0)) {
        // The start was cleared: a recording begun for it ends once.
        if (m_handledStart > 0 && IsRecording())
            ToggleRecording();
        m_handledStart = 0;
        return;
    }
    // Seconds until the start; e.g. a start at 10:00 seen at 9:55 gives 300, inside the window.
    const double ahead = start - GetClockTime();
    // Each start is acted on once, however often the timer repeats it; the initial NaN never
    // equals a start.
    if (!(ahead > kStartWindowBefore && ahead < kStartWindowAhead) || start == m_handledStart)
        return;
    m_handledStart = start;
    // Off then on: a running recording ends and a fresh track begins.
    if (IsRecording())
        ToggleRecording();
    ToggleRecording();
    if (m_tracks.empty())
        return;
    std::string clock;
    CUnits::FormatClockTime12(time_t(start), clock);
    // The track just started is last and is named after the start's clock time.
    m_tracks.back()->SetName("Start at " + clock);
    m_tracks.back()->NotifySections(COverlayObject::kUpdated);
}

void CTrackManager::DestroyAllTracks()
{
    // Tools on the sections end first.
    for (const auto& track : m_tracks)
        track->ClearSections();
    // Tracks go without tombstones or events.
    m_tracks.clear();
}

void CTrackManager::ClearForTesting()
{
    // Resets as a fresh start would: no tracks, no hold and no start handled.
    DestroyAllTracks();
    m_held.Release();
    m_handledStart = std::numeric_limits<double>::quiet_NaN();
}
