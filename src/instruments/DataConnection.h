#pragma once
// The base of every data connection: the one source of NMEA input at a time
// and the sink to which composed sentences are written. The connection types,
// their registry and the saved settings are in connections/.
#include "foundation/events/Listener.h"
#include "foundation/platform/DialogParent.h"
#include "foundation/settings/PersistantData.h"
#include "instruments/connections/FixPace.h"
#include "instruments/data/DataGPSPosition.h"
#include "instruments/nmea/NMEAFilter.h"
#include "instruments/nmea/NMEASentence.h"

#include <cstdint>
#include <string>
#include <vector>

class CDataConnection : protected Listener<CNMEA_Raw>
{
public:
    CDataConnection() = default;
    // Deleting any connection stops the raw capture without sharing it.
    ~CDataConnection() override;
    CDataConnection(const CDataConnection&) = delete;
    CDataConnection& operator=(const CDataConnection&) = delete;

    // A raw record from elsewhere that passes the output list goes to the port.
    void Notify(const CNMEA_Raw& record) override;

    // Opens the connection's set-up dialog; when the user confirms, the
    // continuations the caller queued run with 0. Without a dialog they run
    // with 0 as soon as the caller's scope ends.
    virtual void Configure(QWidget* parent) { (void)parent; }
    virtual bool Open() { return false; }
    virtual void Close() {}
    virtual bool Write(const char* text)
    {
        (void)text;
        return false;
    }
    virtual void Idle() {}
    virtual void OnLaunch() {}

    // Leaves the raw-record subscription (no output filters: nothing to forward).
    void StopRawRecords();
    // Joins it again (after output filters were added).
    void StartRawRecords();
    bool ReceivesRawRecords() const { return m_node.IsAttached(); }

    // A new object of the registered class for `typeId`, or null.
    static CDataConnection* Create(int32_t typeId);

    class Persistant : public PersistantData
    {
    public:
        Persistant() : PersistantData("CDataConnection") {}
        void Exchange() override;

        int32_t gps_connection_type = 70;
        std::vector<std::string> output_filters;
    };
    static Persistant& Settings();

    // How the own ship's fixes arrive while this connection exists (one
    // connection is in use at a time, so they come through it).
    const CFixPace& FixPace() const { return m_fixWatch.pace; }

    std::string m_statusText;
    std::string m_deviceName;
    uint8_t m_simulated = 0;
    NMEAFilterList m_inputFilters;
    NMEAFilterList m_outputFilters;
    int32_t m_typeId = 0;
    // Time of the last valid RMC with a date (seconds since 1970 UTC; 0 when
    // none yet): the date of an RMC that has none is read against it.
    double m_lastDatedFixTime = 0;

private:
    struct FixWatch : Listener<CDataGPSPosition>
    {
        void Notify(const CDataGPSPosition& fix) override;
        CFixPace pace;
    };
    FixWatch m_fixWatch;
};
