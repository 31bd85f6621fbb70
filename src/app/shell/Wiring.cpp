/*
 * Installs the application's own implementations into the port slots that the lower layers call
 * through, layer by layer, and empties those slots again in reverse. Each implementation is a
 * function-local static, built on the first wiring and reused by any later one. Some are attached
 * to the AppDelegate before they are installed. Two slots, IPendingUrlRunner and IDataPanelWindow,
 * keep a double that a test installed earlier, and unwiring leaves such a double in place.
 * ListApplicationPorts names every wired slot with a check of whether the application's object is
 * the one installed there.
 */
#include "app/shell/Wiring.h"

#include "app/dialogs/Account.h"
#include "app/dialogs/ChartProblemBox.h"
#include "app/lists/map_list.h"
#include "app/lists/overlay_list.h"
#include "app/panels/PanelAdaptors_qt.h"
#include "app/panels/data_window.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppDelegatePorts.h"
#include "app/shell/AppDialogPresenter.h"
#include "app/shell/AppOverlayUi.h"
#include "app/shell/AppSaveAll.h"
#include "app/shell/ChartViewRewrites.h"
#include "app/shell/ConnectionDialogs.h"
#include "app/shell/ConnectionEvents.h"
#include "app/shell/RaceDialogs.h"
#include "app/shell/SettingsPorts.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/UrlCommands.h"
#include "app/window/DeleteToolKeys.h"
#include "app/window/UnitsMenuOpener.h"
#include "charts/ChartPorts.h"
#include "charts/chunked/MapDataDownload.h"
#include "foundation/dialogs/QtDialogPresenter.h"
#include "foundation/jobs/progress_dialog.h"
#include "foundation/menus/MenuPopup_qt.h"
#include "foundation/notify/UserNotifier.h"
#include "geodesy/UnitsPorts.h"
#include "instruments/connections/ConnectionPorts.h"
#include "mapview/view/ChartInputPorts.h"
#include "mapview/view/OverlaySourcesPorts.h"
#include "overlays/model/NumberedMarkCreator.h"
#include "overlays/model/OverlayModelPorts.h"
#include "overlays/ui/OverlayObjectUi.h"
#include "overlays/ui/OverlayUiPorts.h"

namespace {

// What termination calls: saves the layout of the open data window and releases it.
class CDataPanelWindowPort : public IDataPanelWindow
{
public:
    // The adaptor holds no state, so the one static instance serves every wiring.
    void SaveIfModifiedAndRelease() override { data_window::Release(); }
};

// The chart scan at start serves the hand-over socket meanwhile.
class CScanServesHandOvers : public IChartScanPauses
{
public:
    void WhileScanning() override { CSingleInstance::ServeListening(); }
};

} // namespace

// Each layer's ports are installed in layering order, lowest first, so that a
// port filled later may already use those below it.

void WireApplicationPorts(AppDelegate& app)
{
    // -- foundation --
    static CAppDialogPresenter dialogPresenter;
    // InstallPort is given only the static's address, so a second wiring puts the same objects
    // back rather than new ones.
    InstallPort<IDialogPresenter>(&dialogPresenter);
    static CQtMenuPopup menuPopup;
    InstallPort<IMenuPopup>(&menuPopup);
    static CQtProgressDialogOpener progressDialogOpener;
    InstallPort<IProgressDialogOpener>(&progressDialogOpener);
    // Notifications start only after the three foundation ports are in place, following the
    // layering order.
    StartUserNotifications();

    // -- geodesy --
    static CUnitsMenuOpener unitsMenu;
    InstallPort<IUnitsUi>(&unitsMenu);

    // -- charts --
    static CChartProblemBox chartProblemBox;
    InstallPort<IChartProblemReporter>(&chartProblemBox);
    static CChartViewRewrites chartViewRewrites;
    InstallPort<IChartRewriteHooks>(&chartViewRewrites);
    // A start walking a large map store still answers a second start at once.
    static CScanServesHandOvers scanServesHandOvers;
    InstallPort<IChartScanPauses>(&scanServesHandOvers);

    // -- instruments --
    static CConnectionDialogs connectionDialogs;
    // Attach comes before InstallPort, so the port is never reachable before it has its
    // application.
    connectionDialogs.Attach(&app);
    InstallPort<IConnectionUi>(&connectionDialogs);
    static CConnectionEvents connectionEvents;
    InstallPort<IConnectionEvents>(&connectionEvents);

    // -- mapview --
    static CNumberedMarkCreator markCreator;
    InstallPort<IMarkCreator>(&markCreator);
    // This one settings object fills two slots: IGPSSettingsUi here and IAISSettingsUi under ais
    // below.
    static CSettingsDialogs settingsDialogs;
    settingsDialogs.Attach(&app);
    InstallPort<IGPSSettingsUi>(&settingsDialogs);
    static CDeleteToolKeys deleteToolKeys;
    InstallPort<IChartDeleteTool>(&deleteToolKeys);

    // -- overlays --
    static COverlayObjectUi overlayObjectUi;
    InstallPort<IOverlayObjectUi>(&overlayObjectUi);
    static CAppOverlayUi overlayUi;
    overlayUi.Attach(&app);
    // The overlay UI is handed StartMapDataDownload as the function it calls to start a map data
    // download.
    overlayUi.SetMapDataDownload(&StartMapDataDownload);
    InstallPort<IOverlayUi>(&overlayUi);
    static CAppSaveAll saveAll;
    saveAll.Attach(&app);
    InstallPort<ISaveAllPort>(&saveAll);
    // The account singleton itself is the port, not a local static, so ListApplicationPorts checks
    // it by address rather than by type.
    InstallPort<IAccountNumberSource>(&CAccount::Get());

    // -- ais --
    InstallPort<IAISSettingsUi>(&settingsDialogs);

    // -- panels --
    static CRaceDialogs raceDialogs;
    raceDialogs.Attach(&app);
    InstallPort<IRaceDialogs>(&raceDialogs);

    // The factory is always the application's, unlike the data panel window below it.
    static CQtPanelWindowFactory panelWindows;
    InstallPort<IPanelWindowFactory>(&panelWindows);
    // A double that a test installed before start-up is kept.
    static CDataPanelWindowPort dataPanelWindow;
    if (!IsPortInstalled<IDataPanelWindow>())
        InstallPort<IDataPanelWindow>(&dataPanelWindow);

    // -- app --
    static COverlayListContent overlayList;
    InstallPort<IOverlayWindowContent>(&overlayList);
    // A runner a test installed before the start stays in place.
    CUrlCommands::Get().Attach(&app);
    // Attach above runs even when a test's runner stays installed, so the runner object still
    // reaches the application; UnwireApplicationPorts detaches it unconditionally.
    if (!IsPortInstalled<IPendingUrlRunner>())
        InstallPort<IPendingUrlRunner>(&CUrlCommands::Get());
    static CChartListOpener chartListOpener;
    InstallPort<IChartListOpener>(&chartListOpener);
    // One object fills both menu item slots, so both are attached to the application by this
    // single Attach.
    static CSettingsMenuItems menuItems;
    menuItems.Attach(&app);
    InstallPort<ITrackLoggingMenuItem>(&menuItems);
    InstallPort<IAisSettingsMenuItem>(&menuItems);
}

// Installing nullptr empties a slot. The two slots a test may have filled beforehand are emptied
// only while they still hold the application's object, so a test's double is left for the test to
// remove.
void UnwireApplicationPorts()
{
    // Reverse order of WireApplicationPorts.
    // -- app --
    InstallPort<IChartListOpener>(nullptr);
    InstallPort<IAisSettingsMenuItem>(nullptr);
    InstallPort<ITrackLoggingMenuItem>(nullptr);
    // Compared by address, since the runner is the singleton returned by CUrlCommands::Get().
    if (&Port<IPendingUrlRunner>() == &CUrlCommands::Get())
        InstallPort<IPendingUrlRunner>(nullptr);
    // Detached even when a test's runner kept the slot, mirroring the unconditional Attach in the
    // wiring.
    CUrlCommands::Get().Attach(nullptr);
    InstallPort<IOverlayWindowContent>(nullptr);

    // -- panels --
    if (dynamic_cast<CDataPanelWindowPort*>(&Port<IDataPanelWindow>()))
        InstallPort<IDataPanelWindow>(nullptr);
    InstallPort<IPanelWindowFactory>(nullptr);
    InstallPort<IRaceDialogs>(nullptr);

    // -- ais --
    InstallPort<IAISSettingsUi>(nullptr);

    // -- overlays --
    InstallPort<IAccountNumberSource>(nullptr);
    // Only the slot lets go here; the account singleton itself lives on.
    InstallPort<ISaveAllPort>(nullptr);
    InstallPort<IOverlayUi>(nullptr);
    InstallPort<IOverlayObjectUi>(nullptr);

    // -- mapview --
    InstallPort<IGPSSettingsUi>(nullptr);
    InstallPort<IMarkCreator>(nullptr);
    InstallPort<IChartDeleteTool>(nullptr);

    // -- instruments --
    InstallPort<IConnectionEvents>(nullptr);
    InstallPort<IConnectionUi>(nullptr);

    // -- charts --
    InstallPort<IChartScanPauses>(nullptr);
    // The scan hook goes with the other chart ports, so a scan after unwiring no longer serves the
    // hand-over socket through it.
    InstallPort<IChartRewriteHooks>(nullptr);
    InstallPort<IChartProblemReporter>(nullptr);

    // -- geodesy --
    InstallPort<IUnitsUi>(nullptr);

    // -- foundation --
    InstallPort<IProgressDialogOpener>(nullptr);
    InstallPort<IMenuPopup>(nullptr);
    // Emptied last, as it was installed first.
    InstallPort<IDialogPresenter>(nullptr);
}

namespace {

// dynamic_cast also accepts a class derived from Implementation, so a double of another type gives
// false and a subclass of the application's class gives true.
template <class Interface, class Implementation> bool IsApplicationPort()
{
    return dynamic_cast<Implementation*>(&Port<Interface>()) != nullptr;
}

} // namespace

// An entry per port: the interface's name, as callers spell it in Port<...>,
// and whether the application's implementation is the one installed.
// clang-format off
#define TESSA_PORT_ENTRY(Interface, Implementation) {#Interface, &IsApplicationPort<Interface, Implementation>}
// clang-format on

const std::vector<CPortEntry>& ListApplicationPorts()
{
    // Built once, on the first call. It has one entry for each of the 25 ports wired above, in the
    // same layer order. #Interface turns the macro's first argument into the name, so the
    // IMenuPopup entry is named "IMenuPopup" and checks for a CQtMenuPopup.
    static const std::vector<CPortEntry> ports = {
        // -- foundation --
        TESSA_PORT_ENTRY(IDialogPresenter, CQtDialogPresenter),
        TESSA_PORT_ENTRY(IMenuPopup, CQtMenuPopup),
        TESSA_PORT_ENTRY(IProgressDialogOpener, CQtProgressDialogOpener),

        // -- geodesy --
        TESSA_PORT_ENTRY(IUnitsUi, CUnitsMenuOpener),

        // -- charts --
        TESSA_PORT_ENTRY(IChartProblemReporter, CChartProblemBox),
        TESSA_PORT_ENTRY(IChartRewriteHooks, CChartViewRewrites),
        TESSA_PORT_ENTRY(IChartScanPauses, CScanServesHandOvers),

        // -- instruments --
        TESSA_PORT_ENTRY(IConnectionUi, CConnectionDialogs),
        TESSA_PORT_ENTRY(IConnectionEvents, CConnectionEvents),

        // -- mapview --
        TESSA_PORT_ENTRY(IMarkCreator, CNumberedMarkCreator),
        TESSA_PORT_ENTRY(IChartDeleteTool, CDeleteToolKeys),
        TESSA_PORT_ENTRY(IGPSSettingsUi, CSettingsDialogs),

        // -- overlays --
        TESSA_PORT_ENTRY(IOverlayObjectUi, COverlayObjectUi),
        TESSA_PORT_ENTRY(IOverlayUi, CAppOverlayUi),
        TESSA_PORT_ENTRY(ISaveAllPort, CAppSaveAll),
        {"IAccountNumberSource", [] { return &Port<IAccountNumberSource>() == &CAccount::Get(); }},

        // -- ais --
        TESSA_PORT_ENTRY(IAISSettingsUi, CSettingsDialogs),

        // -- panels --
        TESSA_PORT_ENTRY(IRaceDialogs, CRaceDialogs),
        TESSA_PORT_ENTRY(IPanelWindowFactory, CQtPanelWindowFactory),
        TESSA_PORT_ENTRY(IDataPanelWindow, CDataPanelWindowPort),

        // -- app --
        TESSA_PORT_ENTRY(IOverlayWindowContent, COverlayListContent),
        TESSA_PORT_ENTRY(IPendingUrlRunner, CUrlCommands),
        TESSA_PORT_ENTRY(IChartListOpener, CChartListOpener),
        TESSA_PORT_ENTRY(ITrackLoggingMenuItem, CSettingsMenuItems),
        TESSA_PORT_ENTRY(IAisSettingsMenuItem, CSettingsMenuItems),
    };
    // Callers get a reference to the one static vector, which stays valid for the rest of the
    // program.
    return ports;
}

#undef TESSA_PORT_ENTRY
