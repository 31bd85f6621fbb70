// The application started offscreen in a private home: the shipped world map
// opens on the default area, the settings and the view are saved at exit and
// come back at the next start; the base-map copy and the signal path.
// TESSA_TSAN_LABEL
#include "app/shell/AppDelegate.h"
#include "app/shell/AppDelegatePorts.h"
#include "app/shell/PeriodicSave.h"
#include "app/shell/SaveFailures.h"
#include "app/window/OverlayWindowPorts.h"
#include "app/window/QtRasterleafView.h"
#include "app/window/ViewController.h"
#include "app/window/overlay_window.h"
#include "foundation/AtomicFile.h"
#include "foundation/notify/StatusLine.h"
#include "foundation/platform/PlatformFolders.h"
#include "foundation/settings/PersistantData.h"
#include "foundation/util/Folders.h"
#include "instruments/nmea/NMEASentence.h"
#include "mapview/overlay/OverlayTool.h"
#include "mapview/ownship/OverlayGPSPosition.h"
#include "mapview/view/RasterleafView.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/OverlayMark.h"
#include "overlays/model/SaveAllData.h"
#include "overlays/model/TrackManager.h"
#include "overlays/ui/MarkTool.h"
#include "packagewriter/PackageWriter.h"
#include "support/FixedClock.h"
#include "support/RecordingNotifier.h"
#include "support/ScriptedPresenter.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A missing or unreadable file gives an empty string, and some
// checks below compare against that.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folders first, so a test can plant a file where the application has made no
// folder yet. An existing file is overwritten.
void WriteAll(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The colour of the rendered window at a place.
QRgb ColourAt(CRasterleafView& view, const QImage& image, double lat, double lon)
{
    // LatLonToScreen gives view coordinates, but the grabbed image may be larger by its device
    // pixel ratio, so both are scaled. For example, x 100.6 at ratio 2 reads image pixel 201.
    double x = 0, y = 0;
    EXPECT_TRUE(view.LatLonToScreen(lat, lon, x, y));
    const double dpr = image.devicePixelRatio();
    const int px = int(x * dpr), py = int(y * dpr);
    EXPECT_TRUE(image.rect().contains(px, py)) << lat << ", " << lon << " at " << x << ", " << y;
    // A place outside the image has already failed the check above, so 0 is returned instead of
    // reading out of range.
    return image.rect().contains(px, py) ? image.pixel(px, py) : 0;
}

void SendNMEA(const std::string& body)
{
    // A local 256-byte buffer, because AppendNMEAChecksum writes the checksum into it in place. A
    // body longer than 255 characters would be cut.
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", body.c_str());
    AppendNMEAChecksum(buf, sizeof buf);
    // A line the dispatcher does not take ends the calling test at once.
    ASSERT_TRUE(DispatchNMEALine(buf, nullptr));
}

// Pixels that differ between two renders within 12 view pixels of a place.
int DifferingPixelsAround(CRasterleafView& view, const QImage& a, const QImage& b, double lat, double lon)
{
    double x = 0, y = 0;
    view.LatLonToScreen(lat, lon, x, y);
    // The square runs from 12 view pixels before the place to 12 after it in each direction. That
    // is 25 by 25 image pixels at ratio 1, and 49 by 49 at ratio 2.
    const double dpr = a.devicePixelRatio();
    int count = 0;
    // Pixels outside the first image are skipped. The second image is read at the same indices, so
    // both renders must have the same size.
    for (int py = int((y - 12) * dpr); py <= int((y + 12) * dpr); ++py)
        for (int px = int((x - 12) * dpr); px <= int((x + 12) * dpr); ++px)
            if (a.rect().contains(px, py) && a.pixel(px, py) != b.pixel(px, py))
                ++count;
    return count;
}

// Each test gets a scratch folder as the root of every platform folder, and the build's resources
// as the resource folders. The application's data, settings and base-map copy therefore all land
// in scratch space.
class ApplicationStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The build's world map with its .COPY suffix is what the start copies into the data
        // folder. Its size is compared with the copy below.
        basemap = std::string(TESSA_BUILD_RESOURCES) + "/basemaps/world.rlt.COPY";
        // The skip comes before the scratch folder is made, so root stays empty.
        if (!fs::exists(basemap))
            GTEST_SKIP() << "the world base map was not built (" << basemap << ")";
        root = tessatest::MakeScratchDir("appstart");
        SetFolderRootForTesting(root);
        SetResourceFoldersForTesting({TESSA_BUILD_RESOURCES});
    }
    void TearDown() override
    {
        // An empty root means SetUp skipped; nothing was redirected then, so nothing is restored
        // or removed.
        if (root.empty())
            return;
        // The folder overrides hold for the whole process, so they are reset for the tests that
        // follow.
        SetFolderRootForTesting("");
        SetResourceFoldersForTesting({});
        fs::remove_all(root);
    }
    std::string basemap, root;
};

} // namespace

// Two applications run in turn, each in its own block, so the first is destroyed before the second
// starts. The outer variables carry the view from one to the other.
TEST_F(ApplicationStart, ShowsTheWorldMapSavesAtExitAndRestoresTheView)
{
    double lat = 0, lon = 0;
    int zoom = 0;
    std::string chart;
    {
        AppDelegate app;
        app.Start(true);
        ViewController* window = app.Window();
        ASSERT_NE(window, nullptr);
        CRasterleafView& view = window->ChartView();
        ASSERT_TRUE(view.HasChart());
        EXPECT_EQ(window->windowTitle().toStdString(), view.GetMapTitle());
        // The base map was copied for this version.
        const std::string data = GetPlatformDataFolder();
        // world.rlt.COPY arrives as world.rlt, next to a .v marker named by the bundle version,
        // and with the same size as its source.
        EXPECT_TRUE(fs::is_regular_file(data + "/basemaps/world.rlt"));
        EXPECT_TRUE(fs::exists(data + "/basemaps/.v" + GetBundleVersion()));
        EXPECT_EQ(fs::file_size(data + "/basemaps/world.rlt"), fs::file_size(basemap));

        // The default area: the North Atlantic between America and Africa.
        double clat = 0, clon = 0;
        ASSERT_TRUE(view.GetCentreLatLon(clat, clon));
        // The centre must be within one degree of 40 N, 45 W.
        EXPECT_NEAR(clat, 40, 1.0);
        EXPECT_NEAR(clon, -45, 1.0);
        // The chart's workers render its tiles; the timer shows them as they come.
        QImage image;
        // Up to 4000 rounds of 5 ms, about 20 seconds. The image is grabbed before the check, so
        // the one kept was taken once the view had no work and was not busy. i > 0 makes at least
        // one OnTimer turn run before that is believed.
        for (int i = 0; i < 4000; ++i) {
            image = window->ChartWidget().grab().toImage();
            if (i > 0 && !view.HasWork() && !view.IsBusy())
                break;
            window->OnTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // In the ocean south of the centre, blue must lead red by more than 20. In the Sahara, red
        // must lead blue by more than 40. Greenland must be light, with grey above 200.
        const QRgb ocean = ColourAt(view, image, 35, -45);
        EXPECT_GT(qBlue(ocean), qRed(ocean) + 20) << std::hex << ocean;
        EXPECT_GT(qBlue(ocean), qGreen(ocean)) << std::hex << ocean;
        const QRgb sahara = ColourAt(view, image, 25, 0);
        EXPECT_GT(qRed(sahara), qBlue(sahara) + 40) << std::hex << sahara;
        const QRgb greenland = ColourAt(view, image, 72, -40);
        EXPECT_GT(qGray(greenland), 200) << std::hex << greenland;

        // A position stream moves the own ship over the chart.
        COverlayGPSPosition& ship = COverlayGPSPosition::Global();
        // In the NMEA degrees-and-minutes form, 4000.000 N, 04500.000 W is 40°00' N, 45°00' W.
        // That is the default centre, so the ship is drawn in the middle of the view.
        SendNMEA("$GPRMC,120000,A,4000.000,N,04500.000,W,5.0,90.0,010125,,,A");
        ASSERT_TRUE(view.DisplayedOverlays().Contains(&ship));
        const QImage withShip = window->ChartWidget().grab().toImage();
        EXPECT_GT(DifferingPixelsAround(view, image, withShip, 40, -45), 10);
        // 3800.000 N, 03500.000 W is 38 N, 35 W. The ship shows there, and the old place matches
        // the render without a ship again, so the ship was moved rather than drawn twice.
        SendNMEA("$GPRMC,120001,A,3800.000,N,03500.000,W,5.0,90.0,010125,,,A");
        EXPECT_NEAR(ship.m_latitude, 38.0, 1e-9);
        const QImage moved = window->ChartWidget().grab().toImage();
        EXPECT_GT(DifferingPixelsAround(view, image, moved, 38, -35), 10);
        EXPECT_EQ(DifferingPixelsAround(view, image, moved, 40, -45), 0);

        // The toolbar zooms; the view is then moved away from the default.
        const int zoom0 = view.Transform().zoom;
        // Zooming in lowers the transform's zoom number by one.
        window->ZoomInAction()->trigger();
        EXPECT_EQ(view.Transform().zoom, zoom0 - 1);
        // Twenty timer turns let the zoom settle, after which no magnification is left.
        for (int i = 0; i < 20; ++i)
            window->OnTimer();
        EXPECT_EQ(view.Magnification(), 1.0);
        // The view is moved off the default, so a restored view can be told apart from a fresh
        // start.
        view.PanBy(150, -60);
        view.GetCentreLatLon(lat, lon);
        zoom = view.Transform().zoom;
        chart = view.GetCurrentChartPath();
        // Shutdown writes the state and the settings file before the AppDelegate is destroyed.
        app.Shutdown();
        EXPECT_TRUE(fs::is_regular_file(data + "/app_state.bin"));
        EXPECT_TRUE(fs::is_regular_file(data + "/Tessaroute.ini"));
    }
    {
        AppDelegate app;
        app.Start(true);
        CRasterleafView& view = app.Window()->ChartView();
        // The second start reopens the same chart and zoom level, with the centre within 0.2
        // degrees.
        EXPECT_EQ(view.GetCurrentChartPath(), chart);
        EXPECT_EQ(view.Transform().zoom, zoom);
        double lat2 = 0, lon2 = 0;
        ASSERT_TRUE(view.GetCentreLatLon(lat2, lon2));
        EXPECT_NEAR(lat2, lat, 0.2);
        EXPECT_NEAR(lon2, lon, 0.2);
        // With the chart closed the title falls back.
        view.CloseChart();
        // With no chart open, the title is the fixed "Map".
        EXPECT_EQ(app.Window()->windowTitle().toStdString(), "Map");
        app.Shutdown();
    }
}

TEST_F(ApplicationStart, ZoomingOutOfADetailedChartReturnsToTheWorldMap)
{
    // A small chart around 54.5 N, 10.5 E in the documents folder, which the view must pick when
    // going to that place.
    const std::string detail = GetDocumentsFolder() + "/harbour.rlt";
    fs::create_directories(fs::path(detail).parent_path());
    ASSERT_TRUE(
        tessatest::WriteWholeFile(detail, tessatest::MakeSmallChart("Harbour", 10.4, 54.6, 10.6, 54.4)));
    // Created before the application, so boxes shown from the start on are recorded by it.
    tessatest::CScriptedPresenter presenter;
    AppDelegate app;
    app.Start(true);
    CRasterleafView& view = app.Window()->ChartView();
    ASSERT_EQ(view.GetMapTitle(), "World");
    ASSERT_TRUE(view.GoToPosition(54.5, 10.5, 0));
    ASSERT_EQ(view.GetCurrentChartPath(), detail);
    // At most twelve steps outwards. The loop stops as soon as another chart is current, and that
    // chart must be the world map.
    for (int i = 0; i < 12 && view.GetCurrentChartPath() == detail; ++i)
        view.ZoomAboutCentre(1);
    EXPECT_EQ(view.GetMapTitle(), "World");
    app.Shutdown();
}

TEST_F(ApplicationStart, AnUnreadableSavedViewIsKeptAsideAndTheDefaultAreaShown)
{
    const std::string data = GetPlatformDataFolder();
    // Bytes that are not a state file at all.
    WriteAll(data + "/app_state.bin", "not a state file");
    tessatest::CScriptedPresenter presenter;
    AppDelegate app;
    app.Start(true);
    // Set aside at once, and the user told without waiting for an answer.
    EXPECT_EQ(ReadAll(data + "/app_state.bin.unreadable"), "not a state file");
    EXPECT_FALSE(fs::exists(data + "/app_state.bin"));
    EXPECT_EQ(GetStatusMessage(), "app_state.bin could not be read and was kept as app_state.bin.unreadable");
    // Exactly one box, already open when Start returns and parented on the main window. It names
    // the reason and where the copy was kept, and has only an OK button.
    ASSERT_EQ(presenter.Shown().size(), 1u);
    EXPECT_EQ(presenter.OpenCount(), 1u);
    EXPECT_EQ(presenter.Last().parent, app.Window());
    EXPECT_NE(presenter.Last().text.find("app_state.bin: not an object file"), std::string::npos)
        << presenter.Last().text;
    EXPECT_NE(presenter.Last().text.find("Kept as app_state.bin.unreadable in " + data), std::string::npos)
        << presenter.Last().text;
    EXPECT_EQ(presenter.Last().buttons, std::vector<std::string>{"OK"});
    // DeliverAll answers the one open box and returns how many answers it delivered.
    EXPECT_EQ(presenter.DeliverAll(), 1);
    CRasterleafView& view = app.Window()->ChartView();
    double lat = 0, lon = 0;
    ASSERT_TRUE(view.GetCentreLatLon(lat, lon));
    EXPECT_NEAR(lat, 40, 1.0);
    EXPECT_NEAR(lon, -45, 1.0);
    app.Shutdown();
    // Shutdown writes a new state file without touching the kept copy. The new file loads with the
    // state file's id.
    EXPECT_EQ(ReadAll(data + "/app_state.bin.unreadable"), "not a state file");
    CApplicationData reread;
    EXPECT_TRUE(reread.LoadFromFile(data + "/app_state.bin", nullptr, CApplicationData::kFileId));
}

TEST(BaseMapCopy, CopiesOncePerVersionAndRetriesAfterAFailure)
{
    const std::string root = tessatest::MakeScratchDir("basemapcopy");
    const std::string res = root + "/res", data = root + "/data";
    // Three maps named three ways: in basemaps/ or at the top, with .COPY, lower-case .copy, or no
    // suffix. There is also one file that is not a map. All three maps must arrive in
    // data/basemaps without a copy suffix, and the text file nowhere.
    WriteAll(res + "/basemaps/a.rlt", "AAAA");
    WriteAll(res + "/b.rlt.COPY", "BBBB");
    WriteAll(res + "/basemaps/c.rlt.copy", "CCCC");
    WriteAll(res + "/notes.txt", "not a map");
    // A folder where a copy must go makes that copy fail: no marker then.
    fs::create_directories(data + "/basemaps/a.rlt/inner");
    // One failed copy makes the call return false and leaves no .v7 marker, so a later call tries
    // again. Yet b.rlt is still copied: one failure does not stop the others.
    EXPECT_FALSE(CopyBaseMaps(res, data, "7"));
    EXPECT_FALSE(fs::exists(data + "/basemaps/.v7"));
    EXPECT_EQ(ReadAll(data + "/basemaps/b.rlt"), "BBBB");

    fs::remove_all(data + "/basemaps/a.rlt");
    EXPECT_TRUE(CopyBaseMaps(res, data, "7"));
    EXPECT_EQ(ReadAll(data + "/basemaps/a.rlt"), "AAAA");
    EXPECT_EQ(ReadAll(data + "/basemaps/c.rlt"), "CCCC");
    EXPECT_TRUE(fs::exists(data + "/basemaps/.v7"));
    EXPECT_FALSE(fs::exists(data + "/basemaps/notes.txt"));
    EXPECT_FALSE(fs::exists(data + "/basemaps/notes"));

    // Copied once per version.
    WriteAll(res + "/basemaps/a.rlt", "NEW");
    // With .v7 present, a changed source is not copied again for the same version. Version 8 then
    // copies it.
    EXPECT_TRUE(CopyBaseMaps(res, data, "7"));
    EXPECT_EQ(ReadAll(data + "/basemaps/a.rlt"), "AAAA");
    EXPECT_TRUE(CopyBaseMaps(res, data, "8"));
    EXPECT_EQ(ReadAll(data + "/basemaps/a.rlt"), "NEW");
    // No leftovers of the temporary copies.
    for (const auto& entry : fs::directory_iterator(data + "/basemaps"))
        EXPECT_TRUE(entry.path().filename() == "a.rlt" || entry.path().filename() == "b.rlt" ||
                    entry.path().filename() == "c.rlt" ||
                    entry.path().filename().string().rfind(".v", 0) == 0)
            << entry.path();

    // A link in the folder's place is replaced by a folder of our own: nothing
    // is written where it pointed.
    WriteAll(root + "/elsewhere/a.rlt", "USER");
    // data/basemaps becomes a link to a folder that holds the user's own a.rlt.
    fs::remove_all(data + "/basemaps");
    fs::create_directory_symlink(root + "/elsewhere", data + "/basemaps");
    EXPECT_TRUE(CopyBaseMaps(res, data, "9"));
    EXPECT_FALSE(fs::is_symlink(data + "/basemaps"));
    EXPECT_EQ(ReadAll(data + "/basemaps/a.rlt"), "NEW");
    EXPECT_EQ(ReadAll(root + "/elsewhere/a.rlt"), "USER");
    // The linked folder still holds only its one file.
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/elsewhere"), {}), 1);
    fs::remove_all(root);
}

TEST(TerminationSignal, EndsTheEventLoopThroughTheNormalPath)
{
    // The handler is installed first. The SIGTERM sent on the loop's first turn must end exec with
    // 0. If the signal never gets through, the ten-second timer ends exec with 7, so a failure
    // shows as 7 instead of a hang.
    AppDelegate::InstallTerminationHandler();
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(ApplicationStart, MarksAndRoutesSurviveARestartAndARefusedStoreIsKeptAside)
{
    // The mark manager is one object for the whole process and outlives each AppDelegate. It is
    // emptied before and between starts, so only the store file carries marks from one start to
    // the next.
    CMarkManager& manager = CMarkManager::Get();
    manager.ClearForTesting();
    const std::string data = GetPlatformDataFolder();
    {
        AppDelegate app;
        app.Start(false);
        COverlayMark* home = manager.CreateMarkAt(nullptr, "Home", 40, -45);
        ASSERT_NE(home, nullptr);
        // The goto target is stored too: after the restart it points at the reloaded mark.
        manager.GotoMark(home);
        EXPECT_TRUE(SaveAllData()); // GPX import and synchronisation reach the application this way
        EXPECT_TRUE(fs::is_regular_file(data + "/marks_routes.bin"));
        app.Shutdown();
    }
    manager.ClearForTesting();
    {
        AppDelegate app;
        app.Start(false);
        ASSERT_EQ(manager.Marks().size(), 1u);
        EXPECT_EQ(manager.Marks()[0]->GetName(), "Home");
        EXPECT_EQ(manager.GetGoto().target, manager.Marks()[0].get());
        app.Shutdown();
    }
    manager.ClearForTesting();
    // With an unreadable store the start goes on with no marks and says so in the status line. The
    // original bytes are kept as marks_routes.bin.unreadable.
    WriteAll(data + "/marks_routes.bin", "not a store");
    {
        AppDelegate app;
        app.Start(false);
        EXPECT_TRUE(manager.Marks().empty());
        EXPECT_NE(GetStatusMessage().find("kept as marks_routes.bin.unreadable"), std::string::npos);
        app.Shutdown();
    }
    EXPECT_EQ(ReadAll(data + "/marks_routes.bin.unreadable"), "not a store");
    EXPECT_FALSE(SaveAllData()); // no application, nothing saved
    manager.ClearForTesting();
    // The status line is also shared by the whole process, so it is cleared for the next test.
    ClearStatusMessage();
}

namespace {

// Doubles of the ports that start-up and termination call, each noting when
// it was reached and what it found then.
struct CLaunchProbe : IPendingUrlRunner, IDataPanelWindow, IOverlayWindowContent
{
    // Entries in the order the ports were called.
    std::vector<std::string> log;
    // The data folder in which the panel call looks for the marks store.
    std::string data;
    // Notes how many marks are loaded at that moment and whether the launch has finished. The test
    // expects one mark and no finish, so the pending URL runs after the stores are read and before
    // the launch ends.
    void RunPendingUrl() override
    {
        log.push_back("url: marks " + std::to_string(CMarkManager::Get().Marks().size()) +
                      (AppDelegate::IsLaunchFinished() ? ", finished" : ""));
    }
    // Notes whether the overlay window is still open and whether the marks store exists at that
    // moment. This shows where releasing the panel falls among the steps of the end.
    void SaveIfModifiedAndRelease() override
    {
        log.push_back(std::string("panel: overlay window ") + (overlay_window::Current() ? "open" : "gone") +
                      ", marks " + (fs::exists(data + "/marks_routes.bin") ? "saved" : "unsaved"));
    }
    // Returns no list; the double only has to be installable for this port.
    UIViewControllerWithDialog* MakeOverlayList(QWidget*) override { return nullptr; }
};

} // namespace

TEST_F(ApplicationStart, PendingCommandRunsAfterTheStoresAndEveryEndTerminatesOnce)
{
    CMarkManager& manager = CMarkManager::Get();
    manager.ClearForTesting();
    const std::string data = GetPlatformDataFolder();
    {
        // A first run leaves a store holding one mark, which the launch below must have loaded by
        // the time the pending URL runs.
        AppDelegate app;
        app.Start(false);
        manager.CreateMarkAt(nullptr, "Home", 40, -45);
        app.Shutdown();
    }
    manager.ClearForTesting();

    CLaunchProbe probe;
    probe.data = data;
    // The probe is installed before the launch, so start-up and termination both call it.
    InstallPort<IPendingUrlRunner>(&probe);
    InstallPort<IDataPanelWindow>(&probe);
    InstallPort<IOverlayWindowContent>(&probe);
    {
        // As the process runs: the second half once the loop runs, the end
        // by closing the main window, which saves first as File > Quit does.
        // Its alarms leave the desktop with it.
        tessatest::ScopedRecordingNotifier alarms;
        AppDelegate app;
        // Launch runs only the first half: nothing is logged until the event loop runs.
        app.Launch();
        EXPECT_TRUE(probe.log.empty());
        // On the loop's first turn this opens the overlay window, posts an alarm, deletes the
        // marks store and closes the main window. The close reports false, and the end that
        // follows must write the store again.
        QTimer::singleShot(0, [&] {
            overlay_window::Open(app.Window());
            PostUserNotification(7, "Anchor alarm", "Drifted");
            fs::remove(data + "/marks_routes.bin");
            EXPECT_FALSE(app.Window()->close());
        });
        // A fallback so that a missed end gives 7 instead of hanging.
        QTimer::singleShot(20000, [] { QCoreApplication::exit(7); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        // The URL ran with the one stored mark. The panel was released after the overlay window
        // closed and after the marks were saved again.
        EXPECT_EQ(probe.log,
                  (std::vector<std::string>{"url: marks 1", "panel: overlay window gone, marks saved"}));
        // The alarm posted during the run is removed with all the others at the end.
        EXPECT_EQ(alarms.notifier.log, (std::vector<std::string>{"post 7", "remove all"}));
        EXPECT_FALSE(IsStatusLineShown()) << GetStatusMessage();
        EXPECT_TRUE(AppDelegate::IsLaunchFinished());
        EXPECT_TRUE(fs::exists(data + "/marks_routes.bin"));
        EXPECT_EQ(app.Window(), nullptr);
        // Once only: a later end saves nothing more.
        fs::remove(data + "/marks_routes.bin");
        // A commit request after the end writes no store.
        app.OnCommitDataRequest();
        EXPECT_FALSE(fs::exists(data + "/marks_routes.bin"));
    }
    {
        // The end of a session: the panel is saved before the stores.
        AppDelegate app;
        app.Start(false);
        fs::remove(data + "/marks_routes.bin");
        fs::remove(data + "/tracks.bin");
        // At a session end the panel is released while the marks store is still missing, so the
        // panel comes before the stores. The tracks store is then written.
        app.OnCommitDataRequest();
        EXPECT_EQ(probe.log.back(), "panel: overlay window gone, marks unsaved");
        EXPECT_TRUE(fs::exists(data + "/tracks.bin"));
        fs::remove(data + "/tracks.bin");
        // A termination after that commit writes nothing more.
        app.applicationWillTerminate();
        EXPECT_FALSE(fs::exists(data + "/tracks.bin"));
    }
    // Reset in reverse order before the probe goes out of scope, so nothing calls it afterwards.
    InstallPort<IOverlayWindowContent>(nullptr);
    InstallPort<IDataPanelWindow>(nullptr);
    InstallPort<IPendingUrlRunner>(nullptr);
    manager.ClearForTesting();
}

TEST_F(ApplicationStart, TheBuiltApplicationSavesEveryStoreOnSIGTERM)
{
    const QString program = QString::fromStdString(std::string(TESSA_BUILD_DIR) + "/src/app/tessaroute");
    if (!fs::exists(program.toStdString()))
        GTEST_SKIP() << "the application was not built";
    const std::string home = root + "/home";
    fs::create_directories(home);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home));
    // With no XDG folders set, the data go to HOME/.local/share/tessaroute, as the XDG base
    // directory rules give.
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted());
    // Started once the base maps are in place and the loop has had its turns.
    const std::string data = home + "/.local/share/tessaroute";
    // Waits up to 30 seconds for the base-map version marker, then two more seconds for the loop.
    // waitForFinished returns early only if the process ends, and the next check reports that with
    // its output.
    for (int i = 0; i < 600 && !fs::exists(data + "/basemaps/.v" + GetBundleVersion()); ++i)
        process.waitForFinished(50);
    process.waitForFinished(2000);
    ASSERT_EQ(process.state(), QProcess::Running)
        << "ended with " << process.exitCode()
        << (process.exitStatus() == QProcess::CrashExit ? " (crash) " : " ")
        << process.readAllStandardError().toStdString() << process.readAllStandardOutput().toStdString();
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(60000));
    // SIGTERM must end the process through its normal exit with code 0, with all three stores
    // written.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    for (const char* store : {"marks_routes.bin", "tracks.bin", "app_state.bin"})
        EXPECT_TRUE(fs::is_regular_file(data + "/" + store)) << store;
    const std::string state = ReadAll(data + "/app_state.bin");
    // The first 13 bytes of the state file must equal this header exactly.
    EXPECT_EQ(state.substr(0, 13), std::string("\x49\xF2\xAC\x73\xBE\x09\x00\x00\x00\x5E\xFC\xAB\x88", 13));
}

TEST_F(ApplicationStart, FailedSavesAreToldOnceQuitAsksAndTerminationEndsTheToolFirst)
{
    // Takes the boxes shown below, so the test can answer them.
    tessatest::CScriptedPresenter presenter;
    // Failures are kept for the whole process, so entries from earlier tests are cleared.
    CSaveFailures::Get().ClearForTesting();
    const std::string marks = GetPlatformDataFolder() + "/" + CMarkManager::kStoreFile;
    {
        AppDelegate app;
        app.Start(false);
        CRasterleafView& view = app.Window()->ChartView();
        COverlayMark* mark = CMarkManager::Get().CreateMarkAt(&view, "Selected", 40.0, -45.0);
        ASSERT_NE(mark, nullptr);
        // A good save first, so the marks file holds known contents that the failing saves must
        // leave in place.
        ASSERT_TRUE(app.SaveAllData());
        const std::string saved = ReadAll(marks);
        // The mark tool is active, so the end can be seen to stop it.
        StartMarkTool(view, *mark);
        ASSERT_NE(COverlayTool::GetActiveTool(), nullptr);

        // A full disk: each store and the settings are named once, the old files kept.
        CAtomicFileWriter::SetWriteFailureForTesting(true);
        // A new mark that the failing saves cannot write. It is found in the store only after the
        // final shutdown.
        CMarkManager::Get().CreateMarkAt(&view, "Unsaved", 40.1, -45.0);
        // Every write fails here: the call returns false, the status line names the failure, and
        // each store is in the failure list.
        EXPECT_FALSE(app.SaveAllData());
        EXPECT_NE(GetStatusMessage().find("could not be saved: "), std::string::npos) << GetStatusMessage();
        for (const char* what : {"the chart view", "the marks and routes", "the tracks"})
            EXPECT_NE(CSaveFailures::Get().List().find(what), std::string::npos) << what;
        // Failing, it stays in sight.
        ClearStatusMessage();
        // After the line was cleared, the next failing save shows it again.
        EXPECT_FALSE(app.SaveAllData());
        EXPECT_NE(GetStatusMessage().find("could not be saved: "), std::string::npos) << GetStatusMessage();
        // The failed write left the earlier file in place.
        EXPECT_EQ(ReadAll(marks), saved);

        // Quit from the menu asks, and so does closing the window, once while
        // the question is open; "No" keeps the application running.
        presenter.AnswerButton(1);
        // Answer 1 is scripted before Quit, and the box counts at once. Closing the window while
        // it is open shows no second box.
        app.Window()->QuitAction()->trigger();
        ASSERT_EQ(presenter.Shown().size(), 1u);
        EXPECT_EQ(presenter.Last().title, "Quit anyway?");
        EXPECT_FALSE(app.Window()->close());
        EXPECT_EQ(presenter.Shown().size(), 1u);
        // Delivering answer 1 keeps the application running, so closing again asks anew.
        presenter.DeliverAll();
        presenter.AnswerButton(1);
        EXPECT_FALSE(app.Window()->close());
        ASSERT_EQ(presenter.Shown().size(), 2u);
        EXPECT_EQ(presenter.Last().title, "Quit anyway?");
        presenter.DeliverAll();
        CAtomicFileWriter::SetWriteFailureForTesting(false);
        // With writes working again, one save clears every failure and hides the line.
        EXPECT_TRUE(app.SaveAllData());
        EXPECT_FALSE(CSaveFailures::Get().Any());
        EXPECT_FALSE(IsStatusLineShown()) << GetStatusMessage();

        // A held store is never written, and Quit names it.
        const std::string tracks = GetPlatformDataFolder() + "/" + CTrackManager::kStoreFile,
                          kept = ReadAll(tracks);
        // A held store is skipped with its reason, here "held". The tracks file keeps its earlier
        // bytes up to the end.
        CTrackManager::Get().HoldStore("held");
        CTrackManager::Get().AddTrack(std::make_unique<COverlayTrack>());
        EXPECT_FALSE(app.SaveAllData());
        EXPECT_EQ(GetStatusMessage(), "The tracks could not be saved: held");
        // Answer 0 this time; the question lists the held store in brackets.
        presenter.AnswerButton(0);
        app.Window()->QuitAction()->trigger();
        EXPECT_NE(presenter.Last().text.find("(the tracks)"), std::string::npos) << presenter.Last().text;
        presenter.DeliverAll();

        // Termination ends the tool before the managers let their marks go.
        app.Shutdown();
        // Shutdown leaves no active tool and no marks in the manager.
        EXPECT_EQ(COverlayTool::GetActiveTool(), nullptr);
        EXPECT_TRUE(CMarkManager::Get().Marks().empty());
        EXPECT_EQ(ReadAll(tracks), kept);
        CTrackManager::Get().ClearForTesting();
    }
    // With writes working again, the end saved the mark made while they failed.
    EXPECT_NE(ReadAll(marks).find("Unsaved"), std::string::npos);
}

TEST_F(ApplicationStart, EachFailedSaveIsToldAndTriedAgainUntilItsOwnFileIsSaved)
{
    CSaveFailures::Get().ClearForTesting();
    const std::string data = GetPlatformDataFolder(), marks = data + "/" + CMarkManager::kStoreFile;
    // Gives a file's inode, or 0 when the file is missing. A new inode after a save means the file
    // was written anew.
    auto inode = [](const std::string& path) {
        struct stat st = {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    // Only the marks, routes and tracks make the answer of a save after an
    // import; a store that did not change is not written again, but for the
    // save after a failed one, which may take back what that one wrote.
    const struct
    {
        const char* what;
        std::string file;
        // markChanged makes a new mark before the failing save. answer is what SaveAllData must
        // return, and marksWritten says whether the marks file must be written again.
        bool markChanged, answer, marksWritten;
    } rows[] = {
        {"chart view", data + "/" + AppDelegate::kStateFile, false, true, false},
        {"marks and routes", marks, true, false, false},
        {"settings", PersistantData::GetIniPath(AppDelegate::kSettingsName), false, true, true},
    };
    AppDelegate app;
    app.Start(false);
    // A first good save, so every file exists before each row breaks one.
    ASSERT_TRUE(app.SaveAllData());
    ASSERT_NE(app.PeriodicSave(), nullptr);
    // Row order matters: the settings row expects the marks file written again because it follows
    // the row whose marks save failed.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A folder where the file belongs: it cannot be replaced.
        fs::remove(row.file);
        // A folder with an entry in it, where the file belongs, makes replacing the file fail.
        fs::create_directories(row.file + "/inside");
        if (row.markChanged)
            CMarkManager::Get().CreateMarkAt(nullptr, "Changed", 41.0, -45.0);
        // The inode is taken before the save, to see whether the marks file gets written.
        const auto marksFile = inode(marks);
        std::string why;
        EXPECT_EQ(SaveAllData(&why), row.answer); // as GPX import, synchronisation and links save
        EXPECT_EQ(inode(marks) != marksFile, row.marksWritten);
        EXPECT_EQ(CSaveFailures::Get().List(), "the " + std::string(row.what));
        const std::string told = "The " + std::string(row.what) + " could not be saved: ";
        EXPECT_EQ(GetStatusMessage().rfind(told, 0), 0u) << GetStatusMessage();
        // On failure, why carries the status line's reason, the part after "could not be saved: ".
        // On success it stays empty.
        EXPECT_EQ(why, row.answer ? "" : GetStatusMessage().substr(told.size()));
        // Mended: the next turn of the periodic save writes it, and the failure leaves.
        fs::remove_all(row.file);
        app.PeriodicSave()->Tick();
        app.PeriodicSave()->Wait();
        EXPECT_TRUE(fs::is_regular_file(row.file));
        EXPECT_FALSE(CSaveFailures::Get().Any()) << CSaveFailures::Get().List();
        EXPECT_FALSE(IsStatusLineShown()) << GetStatusMessage();
    }
    app.Shutdown();
    CMarkManager::Get().ClearForTesting();
}

TEST(SaveFailures, SeveralAreShownTogetherTheMarksAndRoutesFirst)
{
    tessatest::CFixedClock clock;
    CSaveFailures& failures = CSaveFailures::Get();
    // Failures left by earlier tests are cleared.
    failures.ClearForTesting();
    // Each step after a message: "what:why" fails, "-what" is saved. One
    // more store that fails takes the line at once; the rest leave the
    // message its time.
    const struct
    {
        const char* step;
        std::string line, list;
    } rows[] = {
        {"settings:disk full", "The settings could not be saved: disk full", "the settings"},
        {"chart view:disk full", "The chart view and the settings could not be saved: disk full",
         "the chart view, the settings"},
        {"marks and routes:read-only",
         "The marks and routes could not be saved: read-only; the chart view and the settings could not be "
         "saved: disk full",
         "the marks and routes, the chart view, the settings"},
        {"tracks:disk full",
         "The marks and routes could not be saved: read-only; the tracks, the chart view and the settings "
         "could not be saved: disk full",
         "the marks and routes, the tracks, the chart view, the settings"},
        {"tracks:disk full", "Imported", "the marks and routes, the tracks, the chart view, the settings"},
        {"-marks and routes", "Imported", "the tracks, the chart view, the settings"},
    };
    // Each row first sets the line to "Imported", then applies its step. Row two joins stores that
    // share a reason into one clause, newest first. Row three puts the marks and routes first with
    // their own reason. A repeated failure or a save leaves "Imported" showing while the list
    // changes.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        SetStatusMessage("Imported");
        const std::string step = row.step;
        // A leading "-" means the store was saved and leaves the list. Otherwise the text before
        // ':' names the store and the rest is the reason.
        if (step[0] == '-')
            failures.Saved(step.substr(1));
        else
            failures.Failed(step.substr(0, step.find(':')), step.substr(step.find(':') + 1));
        EXPECT_EQ(GetStatusMessage(), row.line);
        EXPECT_EQ(failures.List(), row.list);
    }
    // Once the message is cleared, the failure line returns with the stores that still fail.
    ClearStatusMessage();
    EXPECT_EQ(GetStatusMessage(),
              "The tracks, the chart view and the settings could not be saved: disk full");
    failures.ClearForTesting();
    // Clearing the failures hides the line.
    EXPECT_FALSE(IsStatusLineShown());
}
