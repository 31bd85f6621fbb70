#pragma once
// How fixes arrive through a connection: the time of the last one and the
// receiver's own interval, so that "fixes are arriving" holds across the gaps
// of a slow receiver and ends only when several of its intervals have passed
// without one.
#include <cstddef>

class CFixPace
{
public:
    // Never shorter than the own ship's five seconds before it greys out.
    static constexpr double kMinHoldSeconds = 5;
    static constexpr double kIntervalsHeld = 3;
    // A longer gap is an outage, not the receiver's interval.
    static constexpr double kLongestInterval = 60;

    // A fix arrived at `time` (seconds since 1970, the system clock).
    void NoteFix(double time);
    // The receiver's interval in seconds: the median of the last gaps between
    // fixes, so a late or doubled fix does not change it; 0 before two fixes.
    double Interval() const;
    // Seconds after a fix during which fixes still count as arriving.
    double HoldSeconds() const;
    // Whether the last fix lies within the hold of `now`. A clock set back
    // by more than the hold counts as no fix until the next one.
    bool IsReceiving(double now) const;

private:
    static constexpr size_t kGaps = 5;
    double m_gaps[kGaps] = {};
    size_t m_gapCount = 0;
    size_t m_nextGap = 0;
    double m_last = 0;
    bool m_seen = false;
};
