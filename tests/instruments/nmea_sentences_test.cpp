/*
 * Feeds single NMEA lines through DispatchNMEALine and reads what typed subscribers receive. Field
 * parsers for positions, times and dates come first, then RMC, GGA, VTG, GSA and GSV, then wind,
 * heading, depth, temperature, boat speed, engine, rudder and transducer sentences. Constructing a
 * Catch is enough to receive one sentence type; it counts deliveries and keeps a pointer to the
 * last, which the tests read right after the Send that produced it. Send adds a checksum only to
 * bodies without one, so rows that carry their own test checksum checking. A clock override sets
 * the date an undated RMC falls back on.
 */
#include "foundation/events/Clock.h"
#include "instruments/DataConnection.h"
#include "instruments/nmea/GPSSentences.h"
#include "instruments/nmea/InstrumentSentences.h"
#include "instruments/nmea/NMEAFields.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

namespace {

// Dispatches one line (checksum added) and returns a copy of what subscribers saw.
template <class S> struct Catch : Listener<S>
{
    // Counts the delivery, keeps its address and runs copy, which does nothing unless a test
    // replaces it to keep values.
    void Notify(const S& s) override
    {
        ++count;
        last = &s;
        copy(s);
    }
    std::function<void(const S&)> copy = [](const S&) {};
    int count = 0;
    const S* last = nullptr;
};

bool Send(const std::string& body, CDataConnection* connection = nullptr)
{
    char buf[256];
    // snprintf cuts the body at 255 characters. A body already holding '*' is sent as written, so
    // a wrong or lower-case checksum reaches the dispatcher as is.
    std::snprintf(buf, sizeof buf, "%s", body.c_str());
    if (!std::strchr(buf, '*'))
        AppendNMEAChecksum(buf, sizeof buf);
    return DispatchNMEALine(buf, connection);
}

} // namespace

TEST(NMEAFieldValidityTest, PositionsTimesAndDates)
{
    double lat = 7, lon = 7;
    // 51 + 30.5 / 60 = 51.508333…; W makes 7.5 / 60 = 0.125 negative.
    EXPECT_TRUE(ParseNMEAPosition("5130.5000", "N", "00007.5000", "W", lat, lon));
    EXPECT_NEAR(lat, 51.508333333, 1e-9);
    EXPECT_NEAR(lon, -0.125, 1e-12);
    // A latitude with a single degree digit is accepted; S makes it negative.
    EXPECT_TRUE(ParseNMEAPosition("530.5", "S", "1142.5722", "E", lat, lon));
    EXPECT_NEAR(lat, -(5 + 30.5 / 60), 1e-12);
    EXPECT_NEAR(lon, 11 + 42.5722 / 60, 1e-12);
    struct Bad
    {
        const char *lat, *ns, *lon, *ew;
    } bad[] = {
        {"9999.99", "N", "00000.0", "E"}, {"5130.5", "N", "99999.9", "E"},  {"5160.0", "N", "00000.0", "E"},
        {"5130.5", "X", "00000.0", "E"},  {"5130.5", "N", "", "E"},         {"51", "N", "00000.0", "E"},
        {"51a0.5", "N", "00000.0", "E"},  {"9000.1", "N", "00000.0", "E"},  {"5130.5", "N", "18000.1", "W"},
        {"5130.5", "N", "42.5", "E"},     {"5130.5", "N", "001142.5", "E"}, {"-530.5", "N", "00000.0", "E"},
        {"5130.5", "N", "1160.0", "E"},   {"5130.5", "N", "1142", "E"}};
    for (const auto& b : bad) {
        lat = lon = 7;
        EXPECT_FALSE(ParseNMEAPosition(b.lat, b.ns, b.lon, b.ew, lat, lon)) << b.lat << " " << b.lon;
        // A refusal leaves both outputs at 7, even when one half alone was valid.
        EXPECT_EQ(lat, 7);
        EXPECT_EQ(lon, 7);
    }
    int t = -1;
    EXPECT_TRUE(ParseNMEATimeChecked("235960.5", t)); // leap second
    // "999999" and the seven-digit "2400001" are refused; the unchecked parser gives 0 for an
    // invalid time.
    EXPECT_FALSE(ParseNMEATimeChecked("999999", t));
    EXPECT_FALSE(ParseNMEATimeChecked("2400001", t));
    EXPECT_EQ(ParseNMEATime("999999"), 0);
    double d = -1;
    // Dates are read day, month, year: a 32nd day, a 13th month and a four-digit field are
    // refused.
    EXPECT_FALSE(ParseNMEADateChecked("321299", d));
    EXPECT_FALSE(ParseNMEADateChecked("011399", d));
    EXPECT_FALSE(ParseNMEADateChecked("290223", d)); // 2023 is no leap year
    EXPECT_TRUE(ParseNMEADateChecked("290224", d));
    EXPECT_FALSE(ParseNMEADateChecked("0101", d));
    // A time of day against a reference (the RMC rows below cross midnight):
    // half a day either way stays on the reference's day, a leap second too.
    const double day = 1711324800; // 2024-03-25 00:00 UTC
    for (const auto& [secondsOfDay, reference, expected] :
         {std::tuple{12 * 3600, day, day + 12 * 3600}, std::tuple{0, day + 43200, day},
          std::tuple{86400, day + 86399, day + 86400}}) {
        double out = -1;
        EXPECT_TRUE(NMEATimeNearest(secondsOfDay, reference, out));
        EXPECT_EQ(out, expected) << secondsOfDay;
    }
    d = -1;
    EXPECT_FALSE(NMEATimeNearest(3600, std::nan(""), d));
    EXPECT_FALSE(NMEATimeNearest(3600, 1e300, d));
    EXPECT_FALSE(NMEATimeNearest(86401, day, d));
    // NaN, 1e300 and 86401 seconds are all refused, with the output left at -1.
    EXPECT_EQ(d, -1);
    char dst[1] = {'x'};
    // A size of 0 writes nothing, not even a terminator.
    CopyNMEAText(dst, "abc", 0); // nothing written
    EXPECT_EQ(dst[0], 'x');
}

TEST(GPSSentencesTest, RmcValidityPositionAndTime)
{
    Catch<CNMEA_GPS::RMC> rmc;
    struct Seen
    {
        bool valid, hasPos, hasTime;
        double lat, lon, time;
        float sog, cog;
        char talker;
    } seen{};
    // Values are copied out because the test reads them after later sends.
    rmc.copy = [&](const CNMEA_GPS::RMC& s) {
        seen = {s.m_valid, s.m_hasPosition, s.m_hasTime, s.m_latitude, s.m_longitude,
                s.m_time,  s.m_sog,         s.m_cog,     s.m_talker};
    };
    ASSERT_TRUE(Send("$GNRMC,030131.0,A,2638.1728,N,08011.3893,W,0.50,219.6,010413,,"));
    EXPECT_TRUE(seen.valid);
    EXPECT_TRUE(seen.hasPos);
    // The talker is the second letter of "GN".
    EXPECT_EQ(seen.talker, 'N');
    EXPECT_NEAR(seen.lat, 26 + 38.1728 / 60, 1e-12);
    EXPECT_NEAR(seen.lon, -(80 + 11.3893 / 60), 1e-12);
    // 3 h 1 min 31 s is added to the dated day.
    EXPECT_EQ(seen.time, 1364774400.0 + 3 * 3600 + 1 * 60 + 31); // 2013-04-01 03:01:31 UTC
    EXPECT_FLOAT_EQ(seen.sog, 0.5f);
    EXPECT_FLOAT_EQ(seen.cog, 219.6f);

    Send("$GPRMC,030131.0,V,2638.1728,N,08011.3893,W,0.0,,010413,,,A");
    EXPECT_TRUE(seen.valid);     // mode A despite status V
    // Status V with mode A counts as valid; an empty mode or mode N makes it invalid.
    EXPECT_EQ(seen.cog, 999.0f); // an empty course is unknown, never north
    Send("$GPRMC,030131.0,V,2638.1728,N,08011.3893,W,0.0,,010413,,,");
    EXPECT_FALSE(seen.valid);
    Send("$GPRMC,030131.0,V,2638.1728,N,08011.3893,W,0.0,,010413,,,N");
    EXPECT_FALSE(seen.valid);
    // Empty position fields: no position. A bad half: no position either.
    Send("$GPRMC,030131.0,A,,,,,0.0,,010413,,");
    EXPECT_FALSE(seen.hasPos);
    // An empty position gives 0 rather than the previous sentence's latitude.
    EXPECT_EQ(seen.lat, 0);
    Send("$GPRMC,030131.0,A,5130.5,N,99999.9,E,0.0,,010413,,");
    EXPECT_FALSE(seen.hasPos);
    // Without a time of day the time is left to the delivery.
    Send("$GPRMC,,A,5130.5,N,00000.0,E,0.0,,010413,,");
    EXPECT_FALSE(seen.hasTime);
    Send("$GPRMC,2501,A,5130.5,N,00000.0,E,0.0,,010413,,");
    // "2501" is too short to be a time of day.
    EXPECT_FALSE(seen.hasTime);
    // A proprietary sentence is not an RMC.
    int before = rmc.count;
    // The letters after the P still read "RMC", but the P prefix keeps it from the RMC subscriber.
    Send("$PGRMC,030131.0,A,5130.5,N,00000.0,E");
    EXPECT_EQ(rmc.count, before);
}

TEST(GPSSentencesTest, RmcWithoutADateTakesTheDayNearestTheLastDatedFix)
{
    // Instrument multiplexers send RMC without a date beside the receiver's
    // dated one; the computer's clock runs 3 minutes fast, then jumps to 2030.
    const double day = 1711324800; // 2024-03-25 00:00 UTC
    // The clock starts at 09:25:10, 33910 s into the day, so the first row's 09:22:10 gives day +
    // 33730.
    double clock = day + 9 * 3600 + 25 * 60 + 10;
    SetClockForTesting([&] { return clock; });
    Catch<CNMEA_GPS::RMC> rmc;
    CDataConnection connection, other;
    const struct
    {
        const char* line;
        CDataConnection* from;
        double clock; // 0: unchanged
        bool hasTime, hasDate;
        double time; // seconds after `day` (-day: no time)
    } rows[] = {
        // No dated fix yet: the clock's date, the sentence's time of day.
        {"$IIRMC,092210,A,5030.000,N,00120.000,W,5.0,90.0,,0.0,E,A", &connection, 0, true, false, 33730},
        {"$IIRMC,235900,A,5030.000,N,00120.000,W,5.0,90.0,,0.0,E,A", &connection, day + 86400 + 120, true,
         false, 86340},
        {"$GPRMC,235959,A,5030.000,N,00120.000,W,5.0,90.0,250324,0.0,E,A", &connection, 0, true, true, 86399},
        // From now on the dated fix decides, whatever the clock says.
        {"$IIRMC,000001,A,5030.000,N,00120.000,W,5.0,90.0,,0.0,E,A", &connection, 1900000000, true, false,
         86401},
        {"$IIRMC,235958,A,5030.000,N,00120.000,W,5.0,90.0,,0.0,E,A", &connection, 0, true, false, 86398},
        // A receiver without a fix counts for no date.
        {"$GPRMC,120000,V,,,,,0.0,,060124,,,N", &connection, 0, true, true, 1704542400 - day},
        {"$IIRMC,000005,A,5030.000,N,00120.000,W,5.0,90.0,,0.0,E,A", &connection, 0, true, false, 86405},
        // Short sentences, a lower-case checksum, a missing date field.
        {"$IIRMC,000006,A,5030.000,N,00120.000,W,5.0,90.0,,0.0,E", &connection, 0, true, false, 86406},
        {"$IIRMC,000007,A,5030.000,N,00120.000,W,5.0,90.0", &connection, 0, true, false, 86407},
        {"$IIRMC,000008,A,5030.000,N,00120.000,W,5.0,90.0,,0.0,E,A*2f", &connection, 0, true, false, 86408},
        {"$IIRMC,000008,A,5030.000,N,00120.000,W,5.0,90.0,,0.0,E,A*2F", &connection, 0, true, false, 86408},
        // Another connection, or none, has no dated fix: the clock's date.
        {"$IIRMC,000009,A,5030.000,N,00120.000,W,5.0,90.0,,,,A", &other, day + 86400 + 60, true, false,
         86409},
        {"$IIRMC,235950,A,5030.000,N,00120.000,W,5.0,90.0,,,,A", nullptr, 0, true, false, 86390},
        // No time of day: left to the delivery, as before.
        {"$IIRMC,,A,5030.000,N,00120.000,W,5.0,90.0,,0.0,E,A", &connection, 0, false, false, -day},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // A clock value of 0 in a row means the clock stays as it was.
        if (row.clock != 0)
            clock = row.clock;
        const int before = rmc.count;
        ASSERT_TRUE(Send(row.line, row.from));
        ASSERT_EQ(rmc.count, before + 1);
        EXPECT_EQ(rmc.last->m_hasTime, row.hasTime);
        EXPECT_EQ(rmc.last->m_hasDate, row.hasDate);
        EXPECT_EQ(rmc.last->m_time, day + row.time);
    }
    // Undated sentences never set another connection's dated fix.
    EXPECT_EQ(other.m_lastDatedFixTime, 0);
    // An empty function gives the clock back.
    SetClockForTesting({});
}

TEST(GPSSentencesTest, LinesAsReceiversWriteThem)
{
    // Whole lines with their own checksums: short longitudes, lower-case hex.
    Catch<CNMEA_GPS::RMC> rmc;
    Catch<CNMEA_GPS::GGA> gga;
    const struct
    {
        const char* line;
        bool delivered;
    } rows[] = {
        {"$GNRMC,060512.00,A,2232.0186,N,1142.5722,E,0.011,45.6,250324,,,A*4F", true},
        {"$GNRMC,060512.00,A,2232.0186,N,1142.5722,E,0.011,45.6,250324,,,A*4f", true},
        {"$GNRMC,060512.00,A,2232.0186,N,1142.5722,E,0.011,45.6,250324,,,A*4e", false},
        {"$GNRMC,060512.00,A,2232.0186,N,1142.5722,E,0.011,45.6,250324,,,A*4", false},
        {"$GPGGA,060512.00,2232.0186,N,1142.5722,E,1,08,0.9,42.1,M,-2.4,M,,*7b", true},
    };
    for (const auto& row : rows) {
        const int before = rmc.count + gga.count;
        char buf[200];
        std::snprintf(buf, sizeof buf, "%s", row.line);
        EXPECT_EQ(DispatchNMEALine(buf, nullptr), row.delivered) << row.line;
        ASSERT_EQ(rmc.count + gga.count, before + (row.delivered ? 1 : 0)) << row.line;
        if (!row.delivered)
            continue;
        // GGA rows are checked through the GGA subscriber, the rest through RMC.
        const CNMEA_GPS::GGA* g = std::strstr(row.line, "GGA") ? gga.last : nullptr;
        EXPECT_TRUE(g ? g->m_hasPosition : rmc.last->m_hasPosition) << row.line;
        EXPECT_NEAR(g ? g->m_latitude : rmc.last->m_latitude, 22 + 32.0186 / 60, 1e-12) << row.line;
        EXPECT_NEAR(g ? g->m_longitude : rmc.last->m_longitude, 11 + 42.5722 / 60, 1e-12) << row.line;
    }
}

TEST(GPSSentencesTest, GgaVtgGsaGsv)
{
    Catch<CNMEA_GPS::GGA> gga;
    Catch<CNMEA_GPS::VTG> vtg;
    Catch<CNMEA_GPS::GSA> gsa;
    Catch<CNMEA_GPS::GSV> gsv;
    ASSERT_TRUE(Send("$GPGGA,193221.00,2037.72792,N,08704.08478,W,2,04,1.7,-30.40,M,-13.9,M,,"));
    EXPECT_TRUE(gga.last->m_hasPosition);
    EXPECT_EQ(gga.last->m_quality, 2);
    EXPECT_EQ(gga.last->m_satellites, 4);
    EXPECT_FLOAT_EQ(gga.last->m_hdop, 1.7f);
    EXPECT_FLOAT_EQ(gga.last->m_altitude, -30.4f);
    // Empty fields give quality -1, apart from a real 0.
    Send("$GPGGA,,,,,,,,,,M,,M,,");
    EXPECT_FALSE(gga.last->m_hasPosition);
    EXPECT_EQ(gga.last->m_quality, -1);

    // An empty VTG gives course 999, unknown, and speed 0.
    Send("$GPVTG,,T,,M,,N,,K,N");
    EXPECT_EQ(vtg.last->m_cog, 999.0f);
    EXPECT_EQ(vtg.last->m_sog, 0.0f);
    // Speed comes from the knots field, 5.5, not the 10.2 km/h.
    Send("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K");
    EXPECT_FLOAT_EQ(vtg.last->m_cog, 54.7f);
    EXPECT_FLOAT_EQ(vtg.last->m_sog, 5.5f);

    // Empty satellite slots read 0.
    Send("$GNGSA,A,3,03,19,301,,,,,,,,,,1.5,0.9,1.2");
    EXPECT_EQ(gsa.last->m_mode, 'A');
    EXPECT_EQ(gsa.last->m_fixType, 3);
    EXPECT_EQ(gsa.last->m_prn[0], 3);
    EXPECT_EQ(gsa.last->m_prn[2], 301); // numbers above 255 are kept
    EXPECT_EQ(gsa.last->m_prn[3], 0);
    EXPECT_FLOAT_EQ(gsa.last->m_vdop, 1.2f);

    // The last message carries three satellites, so the fourth slot is 0.
    Send("$GPGSV,3,3,11,20,09,138,36,13,04,183,51,32,03,113,44,,,,");
    EXPECT_EQ(gsv.last->m_messages, 3);
    EXPECT_EQ(gsv.last->m_messageNumber, 3);
    EXPECT_EQ(gsv.last->m_inView, 11);
    EXPECT_EQ(gsv.last->m_satellites[1].prn, 13);
    EXPECT_EQ(gsv.last->m_satellites[1].azimuth, 183);
    EXPECT_EQ(gsv.last->m_satellites[3].prn, 0);
}

TEST(InstrumentSentencesTest, WindUnitsAndValidity)
{
    Catch<CNMEA_Instruments::MWV> mwv;
    Catch<CNMEA_Instruments::MWD> mwd;
    ASSERT_TRUE(Send("$IIMWV,45.0,R,12.0,K,A"));
    EXPECT_FLOAT_EQ(mwv.last->m_angle, 45.0f);
    // Speeds are turned into knots: 12 km/h / 1.852 ≈ 6.48.
    EXPECT_NEAR(mwv.last->m_speed, 6.48, 0.001);
    EXPECT_FALSE(mwv.last->m_true);
    // Status V is refused, so the count stays 1.
    EXPECT_FALSE(Send("$IIMWV,45.0,R,12.0,K,V"));
    EXPECT_EQ(mwv.count, 1);
    Send("$IIMWV,45.0,T,10,M,A");
    // 10 m/s × 3600 / 1852 ≈ 19.44 kn.
    EXPECT_NEAR(mwv.last->m_speed, 19.44, 0.002);
    EXPECT_TRUE(mwv.last->m_true);
    Send("$IIMWV,45.0,T,10,S,A");
    // S is statute miles an hour: 10 × 1.609344 / 1.852 ≈ 8.69 kn.
    EXPECT_NEAR(mwv.last->m_speed, 8.69, 0.001);
    EXPECT_FALSE(Send("$IIMWV,45.0,X,10,N,A"));
    EXPECT_FALSE(Send("$IIMWV,,R,,N,A")); // no reading at all

    EXPECT_TRUE(Send("$WIMWD,328.2,T,326.8,M,11.2,N,5.8,M"));
    EXPECT_FLOAT_EQ(mwd.last->m_direction, 328.2f);
    EXPECT_FLOAT_EQ(mwd.last->m_speed, 11.2f);
    // A direction marked M where T is expected is refused.
    EXPECT_FALSE(Send("$WIMWD,328.2,M,326.8,M,11.2,N,5.8,M"));
    EXPECT_EQ(mwd.count, 1);
}

TEST(InstrumentSentencesTest, HeadingDepthTemperatureAndEngines)
{
    Catch<CNMEA_Instruments::HDG> hdg;
    Catch<CNMEA_Instruments::DPT> dpt;
    Catch<CNMEA_Instruments::DBT> dbt;
    Catch<CNMEA_Instruments::MTW> mtw;
    Catch<CNMEA_Instruments::VHW> vhw;
    Catch<CNMEA_Instruments::RPM> rpm;
    Catch<CNMEA_Instruments::RSA> rsa;
    Catch<CNMEA_Instruments::XDR> xdr;

    ASSERT_TRUE(Send("$SDHDG,229.8,2.0,W,1.3,E"));
    EXPECT_FLOAT_EQ(hdg.last->m_heading, 229.8f);
    // A westerly deviation turns negative; an easterly variation stays positive.
    EXPECT_FLOAT_EQ(hdg.last->m_deviation, -2.0f);
    EXPECT_FLOAT_EQ(hdg.last->m_variation, 1.3f);
    for (const char* bad : {"$IIHDG,,,,,", "$IIHDG,999.9,,,,", "$IIHDG,-500,,,,", "$IIHDG,nan,,,,"})
        EXPECT_FALSE(Send(bad)) << bad;

    Send("$SDDPT,4.5,-1.2");
    EXPECT_FLOAT_EQ(dpt.last->m_depth, 4.5f);
    EXPECT_FLOAT_EQ(dpt.last->m_waterlineOffset, 0.0f);
    // A negative offset is read as the keel offset, 1.2, leaving the waterline offset 0; a
    // positive one, as below, is the waterline offset.
    EXPECT_FLOAT_EQ(dpt.last->m_keelOffset, 1.2f);
    Send("$SDDPT,5.3,0.4,");
    EXPECT_FLOAT_EQ(dpt.last->m_waterlineOffset, 0.4f);
    EXPECT_FALSE(Send("$SDDPT,,0.4,")); // lost bottom: no depth, not 0 m
    Send("$SDDBT,18.0,f,5.4,M,3.0,F");
    // DBT takes the metres field; an unknown unit letter is refused.
    EXPECT_FLOAT_EQ(dbt.last->m_depth, 5.4f);
    EXPECT_FALSE(Send("$SDDBT,18.0,f,5.4,X,3.0,F"));
    EXPECT_TRUE(Send("$SDMTW,17.5,C"));
    EXPECT_FLOAT_EQ(mtw.last->m_temperature, 17.5f);
    EXPECT_FALSE(Send("$SDMTW,,C"));
    // Only Celsius is accepted.
    EXPECT_FALSE(Send("$SDMTW,63.5,F"));

    Send("$SDVHW,,T,,M,6.6,N,12.3,K");
    EXPECT_TRUE(vhw.last->m_hasSpeed);
    // A missing heading is flagged apart from the speed; with both empty the sentence is refused.
    EXPECT_FALSE(vhw.last->m_hasHeading);
    EXPECT_FLOAT_EQ(vhw.last->m_speed, 6.6f);
    EXPECT_FALSE(Send("$SDVHW,,T,,M,,N,,K"));

    Send("$IIRPM,E,1,2200,,A");
    Send("$IIRPM,E,2,1800,,A");
    // Engine 1 fills m_engine01 and engine 2 m_engine2, and the second sentence still shows engine
    // 1's value, so one object keeps both.
    EXPECT_FLOAT_EQ(rpm.last->m_engine01, 2200);
    EXPECT_FLOAT_EQ(rpm.last->m_engine2, 1800);
    Send("$IIRPM,E,3,999,,A"); // engine 3 changes nothing
    EXPECT_FLOAT_EQ(rpm.last->m_engine01, 2200);
    EXPECT_FLOAT_EQ(rpm.last->m_engine2, 1800);

    // The pooled object carries the smoothing over.
    Send("$IIRSA,10.0,A,,");
    EXPECT_FLOAT_EQ(rsa.last->m_smoothedAngle, 10.0f);
    Send("$IIRSA,20.0,A,,");
    // 0.0115 × 20 + 0.9885 × 10 = 10.115: each new angle moves the smoothed one by 1.15 % of the
    // gap.
    EXPECT_NEAR(rsa.last->m_smoothedAngle, 0.0115 * 20 + 0.9885 * 10, 1e-4);

    Send("$IIXDR,C,,C,AIRTEMP,A,-1.0,D,HEEL");
    // The first transducer has no value, only type, unit and name.
    EXPECT_EQ(xdr.last->m_first.type, 'C');
    EXPECT_EQ(xdr.last->m_first.name, "AIRTEMP");
    EXPECT_FLOAT_EQ(xdr.last->m_second.value, -1.0f);
    EXPECT_EQ(xdr.last->m_second.name, "HEEL");
    Send("$APXDR,A,0.135,D,PTCH");
    // A sentence with one transducer clears the second rather than keeping HEEL.
    EXPECT_EQ(xdr.last->m_second.type, 0);
    EXPECT_EQ(xdr.last->m_second.name, "");
}

TEST(InstrumentSentencesTest, InstrumentLogValuesAtChosenLines)
{
    TESSA_REQUIRE_TESTDATA("nmea/bundg_zeus_9.log");
    Catch<CNMEA_Instruments::MWV> mwv;
    Catch<CNMEA_Instruments::VHW> vhw;
    Catch<CNMEA_Instruments::DPT> dpt;
    Catch<CNMEA_Instruments::HDG> hdg;
    Catch<CNMEA_Instruments::MWD> mwd;
    // Optionals keep only the first delivery of each; later ones are ignored.
    std::optional<float> firstApparentAngle, firstTrueAngle, firstBoatSpeed, firstDepth, firstHeading,
        firstTwd;
    mwv.copy = [&](const CNMEA_Instruments::MWV& s) {
        auto& slot = s.m_true ? firstTrueAngle : firstApparentAngle;
        if (!slot)
            slot = s.m_angle;
    };
    vhw.copy = [&](const CNMEA_Instruments::VHW& s) {
        if (!firstBoatSpeed)
            firstBoatSpeed = s.m_speed;
    };
    dpt.copy = [&](const CNMEA_Instruments::DPT& s) {
        if (!firstDepth)
            firstDepth = s.m_depth;
    };
    hdg.copy = [&](const CNMEA_Instruments::HDG& s) {
        if (!firstHeading)
            firstHeading = s.m_heading;
    };
    mwd.copy = [&](const CNMEA_Instruments::MWD& s) {
        if (!firstTwd)
            firstTwd = s.m_direction;
    };
    std::ifstream in(tessatest::TestDataFile("nmea/bundg_zeus_9.log"));
    std::string line;
    // The dispatcher is handed the string's own buffer, one line at a time.
    while (std::getline(in, line))
        DispatchNMEALine(line.data(), nullptr);
    // The first of each, as the log's own lines read.
    EXPECT_FLOAT_EQ(*firstApparentAngle, 57.5f); // $WIMWV,57.5,R,13.0,N,A
    EXPECT_FLOAT_EQ(*firstTrueAngle, 96.6f);     // $WIMWV,96.6,T,11.2,N,A
    EXPECT_FLOAT_EQ(*firstBoatSpeed, 6.6f);      // $SDVHW,231.3,T,229.9,M,6.6,N,...
    EXPECT_FLOAT_EQ(*firstDepth, 5.3f);          // $SDDPT,5.3,0.4,
    EXPECT_FLOAT_EQ(*firstHeading, 229.8f);      // $SDHDG,229.8,,,1.3,E
    EXPECT_FLOAT_EQ(*firstTwd, 328.2f);          // $WIMWD,328.2,T,...
    // Counts over the whole log, including lines after the first of each.
    EXPECT_EQ(mwv.count, 300);
    EXPECT_EQ(hdg.count, 1457);
}
