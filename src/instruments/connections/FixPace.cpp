/*
 * Keeps a ring of the last five positive gaps between fixes, each at most sixty seconds, and the
 * time of the last fix; Interval takes their median, HoldSeconds stretches it to three intervals
 * with a floor of five seconds, and IsReceiving compares the time since the last fix with that
 * hold in both directions.
 */
#include "instruments/connections/FixPace.h"

#include <algorithm>
#include <cmath>

void CFixPace::NoteFix(double time)
{
    if (!std::isfinite(time))
        return;
    const double gap = time - m_last;
    // Gaps of zero (two fixes handled in one read) say nothing of the pace.
    if (m_seen && gap > 0 && gap <= kLongestInterval) {
        m_gaps[m_nextGap] = gap;
        m_nextGap = (m_nextGap + 1) % kGaps;
        m_gapCount = std::min(m_gapCount + 1, kGaps);
    }
    m_last = time;
    m_seen = true;
}

double CFixPace::Interval() const
{
    if (m_gapCount == 0)
        return 0;
    // At most five gaps: sorted by insertion.
    double sorted[kGaps];
    for (size_t i = 0; i < m_gapCount; ++i) {
        size_t j = i;
        for (; j > 0 && sorted[j - 1] > m_gaps[i]; --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = m_gaps[i];
    }
    const size_t mid = m_gapCount / 2;
    // With four gaps 1, 1, 2 and 9 the median is (1 + 2) / 2 = 1.5, so the hold is max(5, 3 * 1.5
    // = 4.5) = 5 seconds.
    return m_gapCount % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

double CFixPace::HoldSeconds() const
{
    return std::max(kMinHoldSeconds, kIntervalsHeld * Interval());
}

bool CFixPace::IsReceiving(double now) const
{
    if (!m_seen || !std::isfinite(now))
        return false;
    const double hold = HoldSeconds();
    const double since = now - m_last;
    return since < hold && since > -hold;
}
