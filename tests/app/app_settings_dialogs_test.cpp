// The settings dialogs offscreen: the GPS dialog's vector, colour, type
// choice and status timer, the TCP and UDP set-up's network and port, the AIS
// alarm limits across a restart, and the preferences' one units message.
// TESSA_XVFB_LABEL
#include "ais/AISTargetManager.h"
#include "app/dialogs/tcp_udp_config.h"
#include "app/settings/SettingsText.h"
#include "app/settings/ais_settings.h"
#include "app/settings/gps_settings.h"
#include "app/settings/preferences.h"
#include "app/shell/ConnectionDialogs.h"
#include "foundation/events/Heartbeat.h"
#include "foundation/platform/PlatformServices.h"
#include "foundation/settings/PersistantData.h"
#include "geodesy/Units.h"
#include "instruments/DataConnection.h"
#include "instruments/connections/ConnectionRegistry.h"
#include "instruments/connections/NMEASimulation.h"
#include "instruments/connections/NetworkConnections.h"
#include "mapview/ownship/OverlayGPSPosition.h"
#include "mapview/ownship/OverlayMovingTarget.h"
#include "mapview/view/RasterleafView.h"
#include "support/ConnectionDoubles.h"
#include "support/FixedClock.h"
#include "support/InstalledPort.h"
#include "support/ScriptedPresenter.h"
#include "support/TestPaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace tessatest;

namespace {

// Looks a child widget up by its object name. A null dialog or a missing child gives null, and the
// EXPECT records a failure that names the outlet. It does not stop the test, so later outlets are
// still checked.
template <class W> W* Outlet(QWidget* dialog, const char* name)
{
    W* w = dialog ? dialog->findChild<W*>(name) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Counts the CUnits notices that reach it. The preferences test expects exactly one after Done,
// however many unit choices changed.
struct UnitsCount : Listener<CUnits>
{
    void Notify(const CUnits&) override { ++n; }
    int n = 0;
};

// Chooses an item as the user does (the popups act on activation only).
void Choose(QComboBox* popup, int index)
{
    popup->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand after the index is
    // set. The dialog's handler then reads the new current item.
    emit popup->activated(index);
}

// Every const member below copies a global setting when the fixture is constructed, before SetUp
// runs. TearDown writes each copy back, so a test that changes the ship, AIS, TCP, UDP, units or
// view settings does not carry them into the next test.
class SettingsDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Points both ini files into the scratch folder. LoadAll and every save then touch only
        // this test's files. Tests call LoadAll("t") again later to prove that a value really
        // reached the file.
        PersistantData::SetIniPaths(m_dir + "/t.ini", m_dir + "/t2.ini");
        PersistantData::LoadAll("t");
        // The current network is fixed as "Boat". The network test expects this name to be stored
        // when the user ticks "use this network".
        SetWiFiSSIDForTesting("Boat");
        // Scripted boxes and pickers are answered as soon as they are shown. The GPS status test
        // turns this off to hold the file picker open until Deliver.
        m_presenter.SetImmediate(true);
    }
    void TearDown() override
    {
        // The connection is stopped and pending deleteLater deletions are run first. Dialogs that
        // ended are then destroyed before the globals they read are restored below.
        StopGPSConnection();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetConnectionDialogParent(nullptr);
        SetWiFiSSIDForTesting("");
        CMovingTargetSettings::Global() = m_ship;
        CAISTargetManager::GetSettings() = m_ais;
        CTCPIPConnection::Settings().port = m_tcp[0];
        CTCPIPConnection::Settings().ip_address = m_tcp[1];
        CTCPIPConnection::Settings().network = m_tcp[2];
        CUDPConnection::Settings().port = m_udpPort;
        CUDPConnection::Settings().network = m_udpNetwork;
        static_cast<CUnits&>(CDefaultUnits::Get()) = m_units;
        CRasterleafView::GetSettings().changeScaleByZooming = m_view[0];
        CRasterleafView::GetSettings().useMagicMouse = m_view[1];
        // The ini paths are cleared before the folder is removed, so nothing written afterwards
        // can recreate files inside it.
        PersistantData::SetIniPaths("", "");
        std::filesystem::remove_all(m_dir);
    }
    // Counts the shown dialogs that were boxes. The port test compares this count before and after
    // Done, so a refusal shows up as exactly one more box.
    int Boxes() const
    {
        int n = 0;
        for (const auto& shown : m_presenter.Shown())
            n += shown.kind == CShownDialog::Box;
        return n;
    }
    static void Shot(QWidget* dialog, const char* name)
    {
        // Screenshots go into the build tree. mkpath creates the folder on the first shot and is
        // harmless afterwards.
        const QString folder = QString::fromStdString(std::string(TESSA_BUILD_DIR) + "/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(dialog->grab().save(folder + "/" + name));
    }

    const std::string m_dir = MakeScratchDir("settings_dialogs");
    const CMovingTargetSettings m_ship = CMovingTargetSettings::Global();
    const CAISTargetManager::Settings m_ais = CAISTargetManager::GetSettings();
    // The TCP port is held as text and the UDP port as an int32_t. The three TCP values keep the
    // order port, address, network, which TearDown uses by index 0 to 2.
    const std::string m_tcp[3] = {CTCPIPConnection::Settings().port, CTCPIPConnection::Settings().ip_address,
                                  CTCPIPConnection::Settings().network};
    const int32_t m_udpPort = CUDPConnection::Settings().port;
    const std::string m_udpNetwork = CUDPConnection::Settings().network;
    const CUnits m_units = CDefaultUnits::Get();
    const bool m_view[2] = {CRasterleafView::GetSettings().changeScaleByZooming,
                            CRasterleafView::GetSettings().useMagicMouse};
    CScriptedPresenter m_presenter;
};

} // namespace

TEST_F(SettingsDialogs, GpsDialogShowsTheVectorItemAndStoresVectorAndColourOnDone)
{
    // (on, minutes, tag shown)
    const std::tuple<bool, float, int> cases[] = {{true, 7, 5},     {true, 60, 60},  {true, 59.995f, 60},
                                                  {true, 0.99f, 1}, {true, 0.5f, 0}, {false, 30, 0}};
    for (const auto& [on, minutes, tag] : cases)
        EXPECT_EQ(gps_settings::VectorTagFor(on, minutes), tag) << minutes;

    CMovingTargetSettings::Global().showVector = true;
    CMovingTargetSettings::Global().vectorScale = 7;
    QPointer<gps_settings> dialog = new gps_settings();
    dialog->showInParent(nullptr);
    auto* vector = Outlet<QComboBox>(dialog, "vector_popup");
    // With the vector on and vectorScale 7, the selected item carries 5, matching the first row of
    // the table.
    EXPECT_EQ(vector->currentData().toInt(), 5);
    // The connection popup lists five connection types.
    EXPECT_EQ(Outlet<QComboBox>(dialog, "connection_popup")->count(), 5);
    Shot(dialog, "gps_settings.png");
    // Picking the item tagged 0 is why showVector reads false after Done.
    Choose(vector, vector->findData(0));
    // Scripts the colour picker's answer as pure red. Because answers are immediate, the click
    // below receives it at once.
    m_presenter.ChooseColour(1, 0, 0);
    Outlet<QPushButton>(dialog, "color_square")->click();
    EXPECT_TRUE(dialog->HasTimer());
    // Not before Done.
    EXPECT_TRUE(CMovingTargetSettings::Global().showVector);
    Outlet<QPushButton>(dialog, "done")->click();
    EXPECT_TRUE(dialog->isDialogEnded());
    EXPECT_FALSE(dialog->HasTimer());
    EXPECT_FALSE(CMovingTargetSettings::Global().showVector);
    EXPECT_EQ(CMovingTargetSettings::Global().ownColour.GetPacked(), GraphicsColor(1, 0, 0, 1).GetPacked());
    // Saved: a restart reads them back.
    CMovingTargetSettings::Global().showVector = true;
    // showVector was set true in memory just before this. A false after LoadAll can therefore only
    // come from the file written by Done.
    PersistantData::LoadAll("t");
    EXPECT_FALSE(CMovingTargetSettings::Global().showVector);
    // Ticks after the end reach nothing.
    for (int i = 0; i < 2 * CHeartbeat::kTicksPerSecond; ++i)
        CHeartbeat::Tick();
}

TEST_F(SettingsDialogs, ChoosingATypeSwitchesTheConnectionAtOnceAndClosingFirstLeavesNoParent)
{
    CConnectionDialogs connectionDialogs;
    // Installs connectionDialogs as the IConnectionUi for the length of this test.
    CInstalledPort<IConnectionUi> ui(connectionDialogs);
    // A loopback listener that the TCP/IP connection can reach. Accept confirms that the connect
    // arrived.
    LoopbackTcpPeer peer;
    CTCPIPConnection::Settings().network = "";
    CDataConnection::Settings().gps_connection_type = kConnectionNone;
    // Even the "none" type leaves a connection object in place, which the assert relies on.
    OpenSavedGPSConnection();
    ASSERT_NE(GetGPSConnection(), nullptr);

    QPointer<gps_settings> dialog = new gps_settings();
    dialog->showInParent(nullptr);
    EXPECT_EQ(Outlet<QLabel>(dialog, "status_label")->text().toStdString(), "Not connected");
    auto* popup = Outlet<QComboBox>(dialog, "connection_popup");
    Choose(popup, popup->findText("TCP/IP"));
    // Choosing TCP/IP opens the set-up as the GPS dialog's child. It also makes the GPS dialog the
    // parent of connection dialogs while it is open.
    QPointer<UIViewControllerWithDialog> setup = dialog->child_dialog();
    ASSERT_TRUE(qobject_cast<tcp_udp_config*>(setup.data()));
    EXPECT_EQ(GetConnectionDialogParent(), dialog.data());
    Outlet<QLineEdit>(setup, "ipaddress")->setText("127.0.0.1");
    Outlet<QLineEdit>(setup, "port")->setText(QString::fromStdString(peer.PortText()));
    Shot(setup, "tcp_udp_config.png");
    Outlet<QPushButton>(setup, "done")->click();
    // Switched and connecting while the GPS dialog is still open.
    ASSERT_NE(GetGPSConnection(), nullptr);
    EXPECT_EQ(GetGPSConnection()->m_typeId, kConnectionTCPIP);
    EXPECT_TRUE(peer.Accept());
    EXPECT_FALSE(dialog->isDialogEnded());
    // The refresh once a second shows the new connection's status, once its
    // connect has completed and the status no longer changes.
    auto* tcp = dynamic_cast<CTCPIPConnection*>(GetGPSConnection());
    ASSERT_NE(tcp, nullptr);
    // Waits up to about five seconds, one tick per millisecond, for the socket to get a
    // descriptor, meaning the connect has completed.
    for (int i = 0; i < 5000 && tcp->Descriptor() < 0; ++i) {
        CHeartbeat::Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Writing "stale" first means only the once-a-second refresh can have put the expected text
    // back.
    Outlet<QLabel>(dialog, "status_label")->setText("stale");
    for (int i = 0; i < CHeartbeat::kTicksPerSecond; ++i)
        CHeartbeat::Tick();
    EXPECT_EQ(Outlet<QLabel>(dialog, "status_label")->text().toStdString(),
              "Connected, waiting for a position fix");
    EXPECT_EQ(popup->currentText(), "TCP/IP");

    // The GPS dialog ends while a connection's dialog it opened is still up.
    Choose(popup, popup->findText("UDP/IP"));
    setup = dialog->child_dialog();
    ASSERT_TRUE(qobject_cast<tcp_udp_config*>(setup.data()));
    Outlet<QPushButton>(dialog, "cancel")->click();
    // The GPS dialog is destroyed only when deferred deletions run, so they are forced here before
    // checking that its QPointer is null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    // With the GPS dialog gone, the parent of connection dialogs falls back to connectionDialogs'
    // own parent.
    EXPECT_EQ(GetConnectionDialogParent(), connectionDialogs.DialogParent());
    // The set-up dialog may already be gone together with the GPS dialog, in which case the
    // QPointer is null and there is nothing to click.
    if (setup)
        Outlet<QPushButton>(setup, "done")->click();
    for (int i = 0; i < 2 * CHeartbeat::kTicksPerSecond; ++i)
        CHeartbeat::Tick();
}

TEST_F(SettingsDialogs, GpsStatusDescribesTheConnectionInUseNotTheFixLeftByTheOneBefore)
{
    // The file picker now stays open until Deliver, so the status can be read while nothing is in
    // use.
    m_presenter.SetImmediate(false);
    const std::string file = m_dir + "/run.nmea", savedFile = CNMEASimulation::Settings().filename;
    std::ofstream(file) << "no sentence\n";
    CDataConnection::Settings().gps_connection_type = kConnectionNone;
    OpenSavedGPSConnection();
    COverlayGPSPosition& own = COverlayGPSPosition::Global();
    // Stands in for a fix left by the connection used before.
    own.m_fixStatus = CDataGPSPosition::kGPSFix; // left by the connection before
    QPointer<gps_settings> dialog = new gps_settings();
    dialog->showInParent(nullptr);
    auto* popup = Outlet<QComboBox>(dialog, "connection_popup");
    auto* status = Outlet<QLabel>(dialog, "status_label");
    Choose(popup, popup->findText("Simulation File"));
    // The file picker is open: nothing is in use yet.
    dialog->onOneSecTimer();
    EXPECT_EQ(status->text().toStdString(), "Not connected");
    m_presenter.ChoosePath(file);
    ASSERT_TRUE(m_presenter.Deliver());
    EXPECT_EQ(status->text().toStdString(), "Connected, waiting for a position fix (run.nmea)");
    FireEvent<CDataGPSPosition>(own); // a fix of the simulation
    dialog->onOneSecTimer();
    EXPECT_EQ(status->text().toStdString(), "Receiving position fixes (run.nmea)");
    dialog->onCancel();
    // The fix status and the simulation file are not copied by the fixture, so the test puts them
    // back itself.
    own.m_fixStatus = CDataGPSPosition::kNoFix;
    CNMEASimulation::Settings().filename = savedFile;
}

TEST_F(SettingsDialogs, GpsStatusHoldsThroughTheReceiversIntervalsAndChangesAfterSeveral)
{
    tessatest::CFixedClock clock;
    const std::string file = m_dir + "/run.nmea", savedFile = CNMEASimulation::Settings().filename;
    std::ofstream(file) << "no sentence\n";
    CNMEASimulation::Settings().filename = file;
    CDataConnection::Settings().gps_connection_type = kConnectionSimulation;
    OpenSavedGPSConnection();
    COverlayGPSPosition& own = COverlayGPSPosition::Global();
    QPointer<gps_settings> dialog = new gps_settings();
    dialog->showInParent(nullptr);
    auto* status = Outlet<QLabel>(dialog, "status_label");
    // A receiver with a fix every 3 s that falls silent from 12 s to 24 s;
    // the own ship's "fix lost" at 16 s is no fix and changes nothing itself.
    const std::set<int> fixes = {0, 3, 6, 9, 12, 24, 27, 30};
    const double start = clock.Now();
    for (int second = 0; second <= 40; ++second) {
        SCOPED_TRACE(second);
        // Advances by the difference from the clock's own reading, so each step lands exactly on
        // start plus the given number of seconds.
        clock.Advance(start + second - clock.Now());
        if (fixes.count(second)) {
            own.m_fixStatus = CDataGPSPosition::kGPSFix;
            FireEvent<CDataGPSPosition>(own);
        } else if (second == 16) {
            own.OnTick();
        }
        dialog->onOneSecTimer();
        // Until three intervals have passed since the last fix.
        const bool receiving = second <= 12 + 8 || (second >= 24 && second <= 30 + 8);
        EXPECT_EQ(status->text().toStdString(), receiving
                                                    ? "Receiving position fixes (run.nmea)"
                                                    : "Connected, waiting for a position fix (run.nmea)");
    }
    dialog->onCancel();
    own.m_fixStatus = CDataGPSPosition::kNoFix;
    CNMEASimulation::Settings().filename = savedFile;
}

TEST_F(SettingsDialogs, PortsAreReadFromTheirLeadingDigitsAndOthersAreRefused)
{
    // (tcp, text, stored port; 0: refused, nothing written)
    const std::tuple<bool, const char*, int> cases[] = {
        {false, "2000x", 2000}, {false, " 8080", 8080}, {false, "70000", 0},    {false, "abc", 0},
        {false, "0", 0},        {false, "", 0},         {true, "39150", 39150}, {true, "65536", 0},
        {true, "x1", 0},        {true, "65535", 65535},
    };
    for (const auto& [tcp, text, stored] : cases) {
        SCOPED_TRACE(text);
        // Both ports are reset to 1111 for every row, so a refused row shows up as an unchanged
        // 1111.
        CTCPIPConnection::Settings().port = "1111";
        CUDPConnection::Settings().port = 1111;
        CTCPIPConnection connection;
        CUDPConnection udp;
        QPointer<tcp_udp_config> dialog =
            tcp ? new tcp_udp_config(&connection, nullptr) : new tcp_udp_config(nullptr, &udp);
        dialog->showInParent(nullptr);
        EXPECT_EQ(Outlet<QLineEdit>(dialog, "ipaddress")->isHidden(), !tcp);
        Outlet<QLineEdit>(dialog, "port")->setText(text);
        const int boxes = Boxes();
        Outlet<QPushButton>(dialog, "done")->click();
        // The TCP port is stored as text and is turned back into a number for the comparison.
        const int now = tcp ? std::stoi(CTCPIPConnection::Settings().port) : CUDPConnection::Settings().port;
        // For example, "2000x" stores 2000 and " 8080" stores 8080, read from their leading
        // digits. "70000", "65536", "0", "x1" and "" leave the dialog open, raise one box and keep
        // 1111.
        EXPECT_EQ(dialog->isDialogEnded(), stored != 0);
        EXPECT_EQ(Boxes(), boxes + (stored == 0));
        EXPECT_EQ(now, stored != 0 ? stored : 1111);
        if (!dialog->isDialogEnded())
            dialog->onCancel();
    }
    int port = 0;
    // Twenty digits overflow any integer type, and ParsePort refuses them rather than storing a
    // wrapped value.
    EXPECT_FALSE(NSettingsText::ParsePort("99999999999999999999", port));
}

TEST_F(SettingsDialogs, AnotherNetworkDisablesDoneUntilTickedAndSavingStoresTheCurrentOne)
{
    // The same behaviour is checked for the TCP set-up and then for the UDP set-up.
    for (bool udp : {false, true}) {
        CTCPIPConnection::Settings().network = "Home";
        CUDPConnection::Settings().network = "Home";
        CTCPIPConnection tcpConnection;
        CUDPConnection udpConnection;
        QPointer<tcp_udp_config> dialog =
            udp ? new tcp_udp_config(nullptr, &udpConnection) : new tcp_udp_config(&tcpConnection, nullptr);
        dialog->showInParent(nullptr);
        auto* use = Outlet<QCheckBox>(dialog, "use_this_network");
        auto* done = Outlet<QPushButton>(dialog, "done");
        // The stored network "Home" is not the current "Boat". The box starts unticked and Done is
        // disabled until the user ticks it.
        EXPECT_FALSE(use->isChecked());
        EXPECT_FALSE(done->isEnabled());
        use->click();
        EXPECT_TRUE(done->isEnabled());
        done->click();
        EXPECT_TRUE(dialog->isDialogEnded());
        // Saving stores the current network, not the one stored before.
        EXPECT_EQ(udp ? CUDPConnection::Settings().network : CTCPIPConnection::Settings().network, "Boat");
    }
}

TEST_F(SettingsDialogs, AisLimitsRefuseBadNumbersAndSurviveARestart)
{
    // (cpa distance, class B distance, minutes; accepted)
    const std::tuple<const char*, const char*, const char*, bool> cases[] = {
        {"500", "150", "2.5", true},  {"abc", "150", "10", false}, {"500", "-1", "10", false},
        {"500", "150", "nan", false}, {"inf", "150", "10", false}, {"500", "150", "", false},
    };
    for (const auto& [distance, classB, minutes, accepted] : cases) {
        SCOPED_TRACE(std::string(distance) + " " + classB + " " + minutes);
        CAISTargetManager::Settings& s = CAISTargetManager::GetSettings();
        // Each row starts from the same values. alarmTime 1200 is shown as "20" in the minutes
        // field, so the field holds minutes and the store holds seconds.
        s.alarmDistance = 300;
        s.cpaClassBDistance = 100;
        s.alarmTime = 1200;
        s.alarmBeep = true;
        QPointer<ais_settings> dialog = new ais_settings();
        dialog->showInParent(nullptr);
        EXPECT_EQ(Outlet<QLineEdit>(dialog, "cpa_time")->text(), "20");
        Outlet<QCheckBox>(dialog, "collision_alarm")->setChecked(false);
        Outlet<QLineEdit>(dialog, "cpa_distance")->setText(distance);
        Outlet<QLineEdit>(dialog, "class_B_distance")->setText(classB);
        Outlet<QLineEdit>(dialog, "cpa_time")->setText(minutes);
        Outlet<QPushButton>(dialog, "done")->click();
        EXPECT_EQ(dialog->isDialogEnded(), accepted);
        // For example, an accepted "2.5" minutes is stored as 150 seconds. Refused rows, with
        // text, a negative, "nan", "inf" or an empty field, keep 1200.
        EXPECT_EQ(s.alarmTime, accepted ? 150.f : 1200.f);
        EXPECT_EQ(s.alarmDistance, accepted ? 500.f : 300.f);
        // The alarm box was unticked, but the beep turns off only when Done accepts the dialog.
        EXPECT_EQ(s.alarmBeep, !accepted);
        if (!accepted)
            dialog->onCancel();
    }
    // Saved by Done: what was stored comes back at the next start.
    CAISTargetManager::GetSettings() = CAISTargetManager::Settings();
    PersistantData::LoadAll("t");
    EXPECT_EQ(CAISTargetManager::GetSettings().alarmTime, 150.f);
    EXPECT_EQ(CAISTargetManager::GetSettings().cpaClassBDistance, 150.f);
    EXPECT_FALSE(CAISTargetManager::GetSettings().alarmBeep);
    QPointer<ais_settings> shown = new ais_settings();
    shown->showInParent(nullptr);
    Shot(shown, "ais_settings.png");
    shown->onCancel();
}

TEST_F(SettingsDialogs, PreferencesStoreEveryChoiceAndPublishTheUnitsOnce)
{
    UnitsCount count;
    CDefaultUnits::Get().SetUnitSystem(CUnits::kStatute);
    CDefaultUnits::Get().m_bearings = CUnits::kBearingsTrue;
    QPointer<preferences> dialog = new preferences();
    dialog->showInParent(nullptr);
    auto* formats = Outlet<QComboBox>(dialog, "popup_position_format");
    int registered = 0;
    // The popup lists every registered position format, in the registry's First/Next order.
    for (auto* f = CUnits::PositionFormatType::First(); f; f = f->Next())
        EXPECT_EQ(formats->itemText(registered++).toStdString(), f->Name());
    EXPECT_EQ(formats->count(), registered);
    EXPECT_EQ(formats->currentText().toStdString(), CDefaultUnits::Get().PositionFormat().Name());
    Shot(dialog, "preferences.png");
    // The popup index is used as the unit system's value here, and metric is expected to give
    // kilometres below.
    Outlet<QComboBox>(dialog, "popup_units")->setCurrentIndex(CUnits::kMetric);
    Outlet<QComboBox>(dialog, "popup_bearings")->setCurrentIndex(1);
    formats->setCurrentIndex(formats->findText("Degrees"));
    // Both view flags are flipped from their values at the start, so the change shows whatever
    // they started as. TearDown restores them.
    Outlet<QCheckBox>(dialog, "check_change_scale")->setChecked(!m_view[0]);
    Outlet<QCheckBox>(dialog, "check_use_magic_mouse")->setChecked(!m_view[1]);
    Outlet<QPushButton>(dialog, "done")->click();
    EXPECT_EQ(count.n, 1);
    const CUnits& units = CDefaultUnits::Get();
    EXPECT_EQ(units.m_distanceUnit, CUnits::kKilometres);
    EXPECT_EQ(units.m_bearings, CUnits::kBearingsMagnetic);
    EXPECT_EQ(units.PositionFormat().Name(), "Degrees");
    EXPECT_EQ(CRasterleafView::GetSettings().changeScaleByZooming, !m_view[0]);
    EXPECT_EQ(CRasterleafView::GetSettings().useMagicMouse, !m_view[1]);
    // Both settings objects reached the file.
    EXPECT_FALSE(CDefaultUnits::Settings().IsModified());
    EXPECT_FALSE(CRasterleafView::GetSettings().IsModified());
}
