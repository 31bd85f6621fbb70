/*
 * Turns GPS and heading sentences into the own ship's position, course, speed, heading, fix status
 * and satellite view. RMC is the main source of position and time; GGA and VTG move the ship only
 * until an RMC has been seen, and the seen flags are cleared by Reset or when the own ship reports
 * a lost fix. GSA sentences gather the used satellites over one epoch, which the next RMC or GGA
 * closes; GSV then marks those satellites as used. RMC and GSV each keep to one talker through
 * ChooseTalker.
 */
#include "mapview/ownship/FeedRMC_to_GPSPosition.h"

#include "foundation/events/Clock.h"
#include "geodesy/Units.h"
#include "instruments/DataConnection.h"
#include "instruments/nmea/NMEAFields.h"
#include "mapview/ownship/OverlayGPSPosition.h"

#include <algorithm>
#include <cmath>

namespace {

bool FromSimulation(const CNMEASentence& s)
{
    // A sentence without a connection counts as not simulated.
    return s.m_connection && s.m_connection->m_simulated;
}

} // namespace

void CreateOwnShipFeed()
{
    CFeedRMC_to_GPSPosition::Global();
}

void CFeedRMC_to_GPSPosition::ResetOnConnectionChange(bool simulation)
{
    Global().Reset();
    // A simulation also starts the fix averaging afresh.
    if (simulation)
        COverlayGPSPosition::Global().ResetAveraging();
}

CFeedRMC_to_GPSPosition::CFeedRMC_to_GPSPosition(COverlayGPSPosition& ownShip) : m_ownShip(ownShip)
{
    // After the fix was lost any source may take over, also one without RMC.
    ownShip.m_onFixLost = [this] { m_rmcSeen = m_ggaSeen = false; };
}

CFeedRMC_to_GPSPosition& CFeedRMC_to_GPSPosition::Global()
{
    static CFeedRMC_to_GPSPosition feed(COverlayGPSPosition::Global());
    return feed;
}

void CFeedRMC_to_GPSPosition::Reset()
{
    m_rmcTalker = m_gsvTalker = 0;
    m_rmcSeen = m_ggaSeen = false;
    m_newestFixTime = 0;
    m_usedCount = 0;
    m_gsaEpochOpen = false;
}

bool CFeedRMC_to_GPSPosition::ChooseTalker(char letter, char& chosen, bool haveFix)
{
    // Trace: 'N' always wins. 'P' is refused only while 'N' is chosen. Any other letter is refused
    // while 'N' or 'P' is chosen. Without a fix, the choice is first cleared, so any letter is
    // accepted. For example, with 'P' chosen and a fix, 'L' is refused; without a fix, 'L' is
    // accepted and becomes the chosen talker.
    if (letter == chosen)
        return true;
    if (letter == 'N') {
        chosen = 'N';
        return true;
    }
    if (!haveFix)
        chosen = 0;
    if (letter == 'P') {
        if (chosen == 'N')
            return false;
        chosen = 'P';
        return true;
    }
    if (chosen == 'N' || chosen == 'P')
        return false;
    chosen = letter;
    return true;
}

void CFeedRMC_to_GPSPosition::Notify(const CNMEA_GPS::RMC& s)
{
    if (!ChooseTalker(s.m_talker, m_rmcTalker, m_ownShip.m_fixStatus != CDataGPSPosition::kNoFix))
        return;
    CloseGSAEpoch();
    // Without a time of day the delivery's time stands in, never 1970.
    double fixTime = GetEventTime<CNMEA_GPS::RMC>();
    bool fromReceiver = s.m_hasTime;
    if (s.m_hasTime && s.m_hasDate) {
        fixTime = s.m_time;
    } else if (s.m_hasTime) {
        // The parser put the time of day on some day; only its time of day counts.
        const double day = std::floor(s.m_time / 86400) * 86400;
        fromReceiver = FixTimeFromTimeOfDay(int(s.m_time - day), s, fixTime);
    }
    m_ownShip.m_fixTime = fixTime;
    // Only a valid receiver time becomes the reference for later undated times; the delivery time
    // never does.
    if (fromReceiver && s.m_valid)
        m_newestFixTime = fixTime;
    // A position of exactly 0,0 counts as none, but the fix time above is stored anyway.
    if (!s.m_hasPosition || (s.m_latitude == 0 && s.m_longitude == 0))
        return;
    m_ownShip.SetPosition(s.m_latitude, s.m_longitude);
    m_ownShip.SetCourseSpeed(s.m_cog, s.m_sog);
    if (s.m_valid) {
        // Only kNoFix is raised, so a better status that GGA set (its quality) is kept.
        if (m_ownShip.m_fixStatus == CDataGPSPosition::kNoFix)
            m_ownShip.m_fixStatus = CDataGPSPosition::kGPSFix;
        if (FromSimulation(s))
            m_ownShip.m_fixStatus = CDataGPSPosition::kSimulatedFix;
        m_ownShip.m_fixSource = this;
    } else {
        m_ownShip.m_fixStatus = CDataGPSPosition::kNoFix;
    }
    m_ownShip.ProcessFix();
    m_rmcSeen = true;
}

void CFeedRMC_to_GPSPosition::Notify(const CNMEA_GPS::GGA& s)
{
    CloseGSAEpoch();
    m_ownShip.m_altitude = s.m_altitude;
    m_ownShip.m_hdop = s.m_hdop;
    m_ownShip.m_satellitesUsed = s.m_satellites > 0 ? uint32_t(s.m_satellites) : 0;
    uint8_t status = 0;
    // A negative quality, or one FixStatusFromGGAQuality does not map, leaves the status as it
    // was.
    if (s.m_quality >= 0 && CDataGPSPosition::FixStatusFromGGAQuality(uint32_t(s.m_quality), status))
        m_ownShip.m_fixStatus = status;
    if (FromSimulation(s))
        m_ownShip.m_fixStatus = CDataGPSPosition::kSimulatedFix;
    if (m_ownShip.m_fixStatus != CDataGPSPosition::kNoFix)
        m_ownShip.m_fixSource = this;
    if (!m_rmcSeen) {
        if (s.m_hasPosition && !(s.m_latitude == 0 && s.m_longitude == 0)) {
            m_ownShip.SetPosition(s.m_latitude, s.m_longitude);
            double fixTime = GetEventTime<CNMEA_GPS::GGA>();
            if (s.m_hasTime && FixTimeFromTimeOfDay(s.m_secondsOfDay, s, fixTime) &&
                m_ownShip.m_fixStatus != CDataGPSPosition::kNoFix)
                m_newestFixTime = fixTime;
            m_ownShip.m_fixTime = fixTime;
            m_ownShip.ProcessFix();
        }
    }
    m_ggaSeen = true;
}

void CFeedRMC_to_GPSPosition::Notify(const CNMEA_GPS::VTG& s)
{
    if (!m_rmcSeen)
        m_ownShip.SetCourseSpeed(s.m_cog, s.m_sog);
}

bool CFeedRMC_to_GPSPosition::FixTimeFromTimeOfDay(int secondsOfDay, const CNMEASentence& s,
                                                   double& out) const
{
    // The reference is the newest receiver fix, then the connection's last dated fix, then the
    // clock.
    double reference = m_newestFixTime;
    if (reference <= 0 && s.m_connection)
        reference = s.m_connection->m_lastDatedFixTime;
    if (reference <= 0)
        reference = GetClockTime();
    return NMEATimeNearest(secondsOfDay, reference, out);
}

bool CFeedRMC_to_GPSPosition::IsUsedPRN(uint16_t prn) const
{
    return std::find(m_usedPRN, m_usedPRN + m_usedCount, prn) != m_usedPRN + m_usedCount;
}

void CFeedRMC_to_GPSPosition::Notify(const CNMEA_GPS::GSV& s)
{
    if (!ChooseTalker(s.m_talker, m_gsvTalker, m_ownShip.m_fixStatus != CDataGPSPosition::kNoFix))
        return;
    m_ownShip.m_satellitesInView = s.m_inView > 0 ? uint32_t(s.m_inView) : 0;
    // Message 1 starts a new view. Each message carries four slots: message 3, slot 2 goes to
    // index 10. The index is computed in 64 bits so that an odd message number cannot overflow,
    // and out-of-range indices are dropped.
    if (s.m_messageNumber == 1)
        m_ownShip.ClearSatellites();
    for (int g = 0; g < 4; ++g) {
        const auto& sat = s.m_satellites[g];
        if (sat.prn == 0)
            continue;
        int64_t index = (int64_t(s.m_messageNumber) - 1) * 4 + g;
        if (index < 0 || index >= CDataGPSSatelliteSignals::kMaxSatellites)
            continue;
        m_ownShip.SetSatellite(int(index), sat.prn, sat.elevation, sat.azimuth, sat.snr, IsUsedPRN(sat.prn));
    }
    // Listeners hear of the view once, after the last message of the sequence.
    if (s.m_messageNumber == s.m_messages)
        FireEvent<CDataGPSSatelliteSignals>(m_ownShip);
}

void CFeedRMC_to_GPSPosition::Notify(const CNMEA_GPS::GSA& s)
{
    // The first GSA after an RMC or GGA starts the list again. Further GSA sentences add to it,
    // skipping zeros and duplicates; anything past 48 entries is dropped.
    if (!m_gsaEpochOpen) {
        m_usedCount = 0;
        m_gsaEpochOpen = true;
    }
    for (uint16_t prn : s.m_prn) {
        if (prn == 0 || IsUsedPRN(prn) || m_usedCount >= int(std::size(m_usedPRN)))
            continue;
        m_usedPRN[m_usedCount++] = prn;
    }
    m_ownShip.m_satellitesUsed = uint32_t(m_usedCount);
}

void CFeedRMC_to_GPSPosition::Notify(const CNMEA_Instruments::HDG& s)
{
    float heading = ApplyCompassCalibration(CMovingTargetSettings::Global().compassCalibration, s.m_heading);
    if (IsUnknownAngle(heading))
        return;
    // Compass headings are magnetic: the variation where the ship is makes them true.
    double variation = CDefaultUnits::Get().m_variation;
    // A variation that is not finite is taken as 0, so the heading stays magnetic.
    if (!std::isfinite(variation))
        variation = 0;
    m_ownShip.SetHeading(float(heading + variation), GetEventTime<CNMEA_Instruments::HDG>());
}
