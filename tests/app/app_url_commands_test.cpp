// Links and opened documents in the started application (offscreen): the
// view moves, marks are made, files download from the loopback servers over
// http and https and open by type, and hostile links touch nothing.
#include "app/shell/AppDelegate.h"
#include "app/shell/InstanceFrames.h"
#include "app/shell/UrlCommands.h"
#include "app/window/ViewController.h"
#include "charts/chartlist/ChartList.h"
#include "foundation/dialogs/DialogCallback.h"
#include "foundation/notify/StatusLine.h"
#include "foundation/platform/PlatformFolders.h"
#include "foundation/util/Folders.h"
#include "foundation/web/ChartServer.h"
#include "foundation/web/WebServer.h"
#include "loopback/LoopbackServer.h"
#include "mapview/view/RasterleafView.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/OverlayMark.h"
#include "overlays/model/TrackManager.h"
#include "packagewriter/JobTestSupport.h"
#include "packagewriter/PackageWriter.h"
#include "support/ScriptedPresenter.h"
#include "support/TestPaths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace fs = std::filesystem;
using tessatest::PumpUntil;
using tessatest::ReadWholeFile;
using tessatest::WriteWholeFile;

namespace {

// One GPX document with a single waypoint named W1. Several tests import it more than once, and
// every later import finds that object already stored, so the status reads "Imported nothing ... 1
// object was there already".
const std::string kGpx = "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" "
                         "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"50.1\" lon=\"-1.1\">"
                         "<name>W1</name></wpt></gpx>";

// Each test gets a scratch folder, a plain and a TLS loopback server, and freshly reset mark and
// link-command singletons. The application itself is only made by Start, so a test can set up
// served files first.
class UrlCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // When the base map is missing the test is skipped before root is set, so TearDown sees an
        // empty root and returns at once.
        if (!fs::exists(std::string(TESSA_BUILD_RESOURCES) + "/basemaps/world.rlt.COPY"))
            GTEST_SKIP() << "the world base map was not built";
        root = tessatest::MakeScratchDir("urlcommands");
        // Redirects the application's folders into the scratch root; the later checks against
        // GetApplicationSupportFolder and GetMVTFolder therefore look inside it.
        SetFolderRootForTesting(root);
        SetResourceFoldersForTesting({TESSA_BUILD_RESOURCES});
        // Drops callbacks still pending, so none queued before this test runs during it.
        ClearPendingCallbacksForTesting();
        // A port of 0 means the loopback server did not start; Error carries the reason.
        ASSERT_NE(http.Port(), 0) << http.Error();
        ASSERT_NE(https.Port(), 0) << https.Error();
        // Makes the plain loopback server the chart server. Links to its host open without an
        // "Open file?" box, while the https server counts as another host and asks.
        setenv(CChartServer::kEnvironmentVariable, http.BaseURL().c_str(), 1);
        // Downloads over https only succeed once the loopback's own certificate is trusted;
        // TearDown sets it back to none.
        CWebServer::SetTrustedCertificates(https.CertificatePEM());
        CMarkManager::Get().ClearForTesting();
        CUrlCommands::Get().Reset();
    }
    void TearDown() override
    {
        if (root.empty())
            return;
        // Presenter and application go first, before singletons are cleared and servers stopped,
        // so nothing still running uses them.
        presenter.reset();
        app.reset();
        CUrlCommands::Get().SetLayoutOpener(nullptr);
        CMarkManager::Get().ClearForTesting();
        CTrackManager::Get().ClearForTesting();
        http.Stop();
        https.Stop();
        CWebServer::SetTrustedCertificates("");
        unsetenv(CChartServer::kEnvironmentVariable);
        SetFolderRootForTesting("");
        SetResourceFoldersForTesting({});
        fs::remove_all(root);
    }
    // `handedOver` arrive after `beforeLaunch`, as from a second start.
    void Start(const std::vector<std::string>& beforeLaunch = {},
               const std::vector<std::string>& handedOver = {})
    {
        // A fresh delegate each time; tests that start twice reset the previous one first.
        app = std::make_unique<AppDelegate>();
        if (!beforeLaunch.empty())
            app->applicationOpenURLs(beforeLaunch);
        if (!handedOver.empty())
            app->applicationOpenURLs(handedOver, true);
        app->Start(false);
        // The presenter is made after Start and records every box shown; Shown and Last read that
        // record.
        presenter.emplace();
        presenter->SetImmediate(true);
    }
    CRasterleafView& View() { return app->Window()->ChartView(); }
    // Runs one link or document and waits until its open is over.
    void Run(const std::string& url)
    {
        app->applicationOpenURLs({url});
        ASSERT_TRUE(Idle());
    }
    bool Idle()
    {
        // All three must be false: a download can be over while its chart is still being switched
        // into the view.
        return PumpUntil([&] {
            return !CUrlCommands::Get().IsBusy() && !CUrlCommands::Get().IsOpening() && !View().IsSwitching();
        });
    }
    size_t Shown(const std::string& title) const
    {
        size_t n = 0;
        // Adding the bool counts 1 for each box whose title matches exactly, 0 otherwise.
        for (const auto& box : presenter->Shown())
            n += box.title == title;
        return n;
    }
    std::vector<std::string> MarkNames() const
    {
        std::vector<std::string> names;
        // Names in store order, so tests can check the order in which links ran.
        for (const auto& mark : CMarkManager::Get().Marks())
            names.push_back(mark->GetName());
        return names;
    }
    bool ShowsChart(const std::string& path)
    {
        // Waits for the view to have a chart and for that chart to be the given file, not just any
        // chart.
        return PumpUntil([&] { return View().HasChart() && View().GetCurrentChartPath() == path; });
    }

    std::string root;
    std::unique_ptr<AppDelegate> app;
    std::optional<tessatest::CScriptedPresenter> presenter;
    tessatest::LoopbackServer http;
    // The true argument gives the server TLS; its certificate is trusted in SetUp.
    tessatest::LoopbackServer https{true};
};

} // namespace

TEST_F(UrlCommands, ViewAndMarkTakeOnlyWholePositions)
{
    // Received before the launch, two at once and one more handed over: all
    // run in order once the stores are loaded, and a link's mark is saved at once.
    Start({"tessro://mark?lat=50.5&lon=-1.25&name=Buoy+7", "tessro://mark?lat=50&lon=-1&name=Two"},
          {"tessro://mark?lat=51&lon=-1&name=Three"});
    ASSERT_TRUE(Idle());
    EXPECT_EQ(MarkNames(), (std::vector<std::string>{"Buoy 7", "Two", "Three"}));
    // The handed-over mark is in the store file right after the queue drains, with no shutdown
    // needed.
    EXPECT_NE(ReadWholeFile(GetApplicationSupportFolder() + "/marks_routes.bin").find("Three"),
              std::string::npos);

    Run("tessro://view?lat=50.5&lon=-1.25&scale=50000");
    EXPECT_EQ(View().StoredLat(), 50.5);
    EXPECT_EQ(View().StoredLon(), -1.25);
    // The view keeps its own scale, not the link's number: scale=50000 is stored as 2.0.
    EXPECT_EQ(View().StoredScale(), 2.0);

    // Every link of one request runs, in order, each box in its turn.
    app->applicationOpenURLs({"tessro://mark?lat=10&lon=10", "tessro://mark?lat=nan&lon=1",
                              "tessro://mark?lat=11&lon=11&name=Second"});
    for (const char* bad :
         {"tessro://mark?lat=inf&lon=1", "tessro://mark?lon=1", "tessro://mark?lat=999&lon=1"})
        Run(bad);
    // Marks at nan, inf, a missing lat and lat=999 are all refused, which is four boxes in total.
    EXPECT_EQ(MarkNames(), (std::vector<std::string>{"Buoy 7", "Two", "Three", "Mark", "Second"}));
    EXPECT_EQ(Shown("Invalid position in link"), 4u);
}

TEST_F(UrlCommands, OpenDownloadsOnceFetchAgainAndAFailedFetchKeepsTheChart)
{
    const std::string bytes = tessatest::MakeSmallChart("Solent", -1.4, 50.6, -1.1, 50.4);
    // The server holds chart.rlt while the link names chart.rl3. One request succeeds and the file
    // lands as chart.rlt, so the .rl3 name is fetched and stored as .rlt.
    https.AddFile("/maps/MVT/UK/chart.rlt", bytes);
    Start();
    const std::string local = GetMVTFolder() + "/UK/chart.rlt";
    const std::string link =
        "tessro://open?https://127.0.0.1:" + std::to_string(https.Port()) + "/maps/MVT/UK/chart.rl3";
    Run(link);
    // Another host than the chart server: the user was asked.
    EXPECT_EQ(Shown("Open file?"), 1u);
    EXPECT_EQ(ReadWholeFile(local), bytes);
    EXPECT_TRUE(ShowsChart(local));
    EXPECT_EQ(https.RequestCount(), 1u);
    Run(link);
    // A second open of the same link finds the local copy and makes no request.
    EXPECT_EQ(https.RequestCount(), 1u);
    Run("tessro://fetch?https://127.0.0.1:" + std::to_string(https.Port()) + "/maps/MVT/UK/chart.rl3");
    // fetch downloads again even though the file is already local.
    EXPECT_EQ(https.RequestCount(), 2u);
    EXPECT_TRUE(ShowsChart(local));

    // A 500 answer to the fetch leaves the earlier copy byte for byte and keeps the chart shown,
    // with no pending switch.
    https.SetStatus("/maps/MVT/UK/chart.rlt", 500);
    Run("tessro://fetch?https://127.0.0.1:" + std::to_string(https.Port()) + "/maps/MVT/UK/chart.rlt");
    EXPECT_EQ(https.RequestCount(), 3u);
    EXPECT_EQ(ReadWholeFile(local), bytes);
    EXPECT_TRUE(ShowsChart(local));
    EXPECT_FALSE(View().IsChartPending());

    // Hostile addresses: one message each, no request, nothing written.
    const std::string base = "tessro://open?" + http.BaseURL();
    const size_t before = presenter->Shown().size();
    // Dot-dot segments, percent-encoded dots, a backslash, an encoded slash, an ftp scheme and a
    // user name in the address are each refused before any request is made.
    for (const std::string& bad :
         {base + "/MVT/../../x.rlt", base + "/MVT/%2e%2e/%2e%2e/x.gpx", base + "/MVT/a\\b.gpx",
          base + "/MVT/a%2fb.gpx", std::string("tessro://open?ftp://127.0.0.1/x.gpx"),
          "tessro://fetch?http://user@127.0.0.1:" + std::to_string(http.Port()) + "/x.gpx"}) {
        Run(bad);
        EXPECT_EQ(presenter->Last().title, "This link cannot be opened") << bad;
    }
    EXPECT_EQ(presenter->Shown().size(), before + 6);
    // The http server has had no request yet in this test, so any request here would come from one
    // of these links.
    EXPECT_EQ(http.RequestCount(), 0u);
    EXPECT_FALSE(fs::exists(root + "/x.rlt"));
}

TEST_F(UrlCommands, DownloadsRunInTurnEachWithItsMessageAndTheNextRunsAfterAFailure)
{
    http.AddFile("/files/a.gpx", kGpx);
    http.AddFile("/files/b.gpx", kGpx);
    // a.gpx stalls before its headers, which holds the first download open while the second link
    // arrives.
    http.SetFault("/files/a.gpx", tessatest::LoopbackFault::StallBeforeHeaders);
    Start();
    app->applicationOpenURLs({"tessro://open?" + http.BaseURL() + "/files/a.gpx"});
    // Waits until the first request reached the server, so the second link is posted while the
    // first is still opening.
    ASSERT_TRUE(PumpUntil([&] { return http.RequestCount() == 1; }));
    EXPECT_TRUE(CUrlCommands::Get().IsOpening());
    // The second waits for the first instead of being dropped.
    app->applicationOpenURLs({"tessro://open?" + http.BaseURL() + "/files/b.gpx"});
    http.ReleaseStalls();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(http.RequestCount(), 2u);
    // Both files hold the same waypoint, so b.gpx adds nothing and W1 is stored once.
    EXPECT_EQ(MarkNames(), std::vector<std::string>{"W1"});
    // The second import's message does not hide the first one's.
    EXPECT_EQ(GetStatusMessage(),
              "Imported 1 mark from a.gpx\nImported nothing from b.gpx; 1 object was there already");
    // Files handed over while a start opens its own (or just after) join
    // their messages while the line still shows them.
    ASSERT_TRUE(WriteWholeFile(root + "/c.gpx", kGpx));
    for (bool ownOpened : {false, true}) {
        // Only the delegate and queue are reset; the mark store keeps W1, so each import of c.gpx
        // finds it there.
        app.reset();
        CUrlCommands::Get().Reset();
        ClearStatusMessage();
        const uint64_t before = StatusMessageCount();
        Start({root + "/c.gpx", root + "/c.gpx"});
        // With ownOpened false, the hand-over comes as soon as the first message appears, while
        // the start is still opening; with true, it comes after everything is idle.
        ASSERT_TRUE(ownOpened ? Idle() : PumpUntil([&] { return StatusMessageCount() > before; }));
        app->applicationOpenURLs({root + "/c.gpx"}, true);
        ASSERT_TRUE(Idle());
        // Each file's own message: its mark was stored by the first import.
        const std::string once = "Imported nothing from c.gpx; 1 object was there already";
        // Two copies from the start plus one handed over give three joined messages in both cases.
        EXPECT_EQ(GetStatusMessage(), once + "\n" + once + "\n" + once);
    }
    // The chart server's own host asks nothing.
    EXPECT_EQ(Shown("Open file?"), 0u);

    Run("tessro://open?" + http.BaseURL() + "/files/missing.gpx");
    // A failed download leaves no file behind in the downloads folder.
    EXPECT_FALSE(fs::exists(GetApplicationSupportFolder() + "/downloads/missing.gpx"));
    Run("tessro://fetch?" + http.BaseURL() + "/files/b.gpx");
    // Counts a.gpx, b.gpx, missing.gpx and this fetch; the c.gpx files were local.
    EXPECT_EQ(http.RequestCount(), 4u);
    EXPECT_TRUE(fs::exists(GetApplicationSupportFolder() + "/downloads/b.gpx"));
}

TEST_F(UrlCommands, HandedOverLinksAreKeptUntilTheyRunAndOpenAfterAKill)
{
    Start();
    const std::string folder = GetApplicationSupportFolder();
    const std::string kept = folder + "/" + CUrlCommands::kKeptFile;
    // From here on, handed-over links are written to the kept file in this folder. Calling it
    // again after Reset reads that file and runs what it holds.
    CUrlCommands::Get().KeepHandedOverIn(folder);
    ASSERT_TRUE(WriteWholeFile(root + "/a.gpx", kGpx));
    const std::vector<std::string> links = {"tessro://mark?lat=50&lon=-1&name=First", root + "/a.gpx",
                                            "tessro://mark?lat=51&lon=-1&name=Second"};
    ASSERT_TRUE(app->applicationOpenURLs(links, true));
    // On disk before the second start hears they were taken, a mark link
    // with the identity its mark will have.
    std::vector<CKeptHandOver> onDisk;
    ASSERT_TRUE(DecodeKeptHandOvers(ReadWholeFile(kept), onDisk));
    ASSERT_EQ(onDisk.size(), 3u);
    // A file link carries mark identity 0; only mark links get one.
    EXPECT_EQ(onDisk[1], (CKeptHandOver{links[1], 0}));
    // A kill drops the queue; the next start opens what was kept, in order.
    // A mark the store held already (saved just before the kill) is not made again.
    CUrlCommands::Get().Reset();
    auto first = std::make_unique<COverlayMark>();
    first->SetName("First");
    // Gives the stored mark the identity the kept link recorded, as if it had been saved just
    // before the kill. The rerun then skips it, so "First" appears once.
    first->SetSyncId(onDisk[0].markId);
    CMarkManager::Get().AddMark(std::move(first));
    CUrlCommands::Get().KeepHandedOverIn(folder);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(MarkNames(), (std::vector<std::string>{"First", "W1", "Second"}));
    // The recreated mark keeps the identity written on disk before the kill.
    EXPECT_EQ(CMarkManager::Get().Marks().back()->GetSyncId(), onDisk[2].markId);
    EXPECT_NE(ReadWholeFile(folder + "/marks_routes.bin").find("Second"), std::string::npos);
    EXPECT_FALSE(fs::exists(kept));
    // A kept file of the older form, links alone, still runs.
    ASSERT_TRUE(WriteWholeFile(kept, CInstanceFrameDecoder::EncodeAll({links[2]})));
    CUrlCommands::Get().KeepHandedOverIn(folder);
    ASSERT_TRUE(Idle());
    // The older form carries no identity, so the "Second" link makes a new mark instead of
    // matching the stored one: four marks.
    EXPECT_EQ(MarkNames().size(), 4u);
    EXPECT_FALSE(fs::exists(kept));

    // A kept file that cannot be read is set aside, never over one set aside
    // before, and the start says so.
    for (const char* aside : {".unreadable", ".unreadable-2"}) {
        // Each file ends with its own suffix, so the content read back shows which file landed
        // under which name: the second goes to .unreadable-2 because .unreadable exists.
        ASSERT_TRUE(WriteWholeFile(kept, std::string("\0\0\0\x02junk", 8) + aside));
        CUrlCommands::Get().KeepHandedOverIn(folder);
        EXPECT_FALSE(fs::exists(kept));
        EXPECT_EQ(ReadWholeFile(kept + aside), std::string("\0\0\0\x02junk", 8) + aside);
        EXPECT_NE(GetStatusMessage().find("could not be read"), std::string::npos);
    }
    // A hand-over that would overfill the queue is refused whole.
    EXPECT_FALSE(app->applicationOpenURLs(
        std::vector<std::string>(CUrlCommands::kMaxQueued + 1, "tessro://view?lat=1&lon=1"), true));
    EXPECT_FALSE(CUrlCommands::Get().IsBusy());
    EXPECT_FALSE(fs::exists(kept));
}

TEST_F(UrlCommands, DocumentsOpenBySniffedTypeUnderTheirOwnNames)
{
    Start();
    const std::string docs = root + "/docs";
    fs::create_directories(docs);
    // A GPX file without extension is imported where it is and keeps its name.
    ASSERT_TRUE(WriteWholeFile(docs + "/route", kGpx));
    // The type is taken from the content; the file has no extension.
    Run(docs + "/route");
    EXPECT_EQ(MarkNames(), std::vector<std::string>{"W1"});
    EXPECT_TRUE(fs::exists(docs + "/route"));
    EXPECT_FALSE(fs::exists(docs + "/route.gpx"));

    // A chart with the alternative magic and no name is opened from a copy.
    std::string chart = tessatest::MakeSmallChart("Copy", -1.4, 50.6, -1.1, 50.4);
    // The copy gets a name with the .rlt extension in the downloads folder, and its bytes are
    // unchanged from the source.
    chart[0] = '\xFE';
    ASSERT_TRUE(WriteWholeFile(docs + "/chart", chart));
    Run("file://" + docs + "/chart");
    const std::string copy = GetApplicationSupportFolder() + "/downloads/chart.rlt";
    EXPECT_TRUE(ShowsChart(copy));
    EXPECT_EQ(ReadWholeFile(copy), chart);
    EXPECT_TRUE(fs::exists(docs + "/chart"));

    std::vector<std::string> layouts;
    // Records each layout path handed over and reports success.
    CUrlCommands::Get().SetLayoutOpener([&](const std::string& path) {
        layouts.push_back(path);
        return true;
    });
    ASSERT_TRUE(
        WriteWholeFile(docs + "/panels", std::string("\x49\xF2\xAC\x73\xBE\x20\0\0\0\x3B\x82\x85\x9D", 13)));
    Run(docs + "/panels");
    EXPECT_EQ(layouts, std::vector<std::string>{docs + "/panels"});
    ASSERT_TRUE(WriteWholeFile(docs + "/notes.txt", "text"));
    Run(docs + "/notes.txt");
    // A .txt file matches no known content and gets this box.
    EXPECT_EQ(presenter->Last().title, "Unknown file type");
    // Documents the user opened ask nothing; a link naming a local file does.
    EXPECT_EQ(Shown("Open file?"), 0u);
    // With button 1 answered, the open does not go ahead: the opener still saw only one path.
    presenter->AnswerButton(1);
    Run("tessro://open?" + docs + "/panels");
    EXPECT_EQ(Shown("Open file?"), 1u);
    EXPECT_EQ(layouts.size(), 1u);
}

TEST_F(UrlCommands, ReferenceGpxDocumentsImport)
{
    TESSA_REQUIRE_TESTDATA("gpx/route.gpx");
    Start();
    // Every .gpx file beside route.gpx is run; together they must yield at least one mark, one
    // route and one track.
    for (const auto& entry :
         fs::directory_iterator(fs::path(tessatest::TestDataFile("gpx/route.gpx")).parent_path()))
        if (entry.path().extension() == ".gpx")
            Run(entry.path().string());
    EXPECT_FALSE(CMarkManager::Get().Marks().empty());
    EXPECT_FALSE(CMarkManager::Get().Routes().empty());
    EXPECT_FALSE(CTrackManager::Get().Tracks().empty());
}

TEST_F(UrlCommands, APackageLinkInstallsAndShowsItsChart)
{
    // The writer serves the package's files under /MVT/files on the http server, and its manifest
    // is served as the .tspkg link.
    tessatest::CPackageWriter writer;
    writer.host = "127.0.0.1:" + std::to_string(http.Port());
    writer.folder = "/MVT/files";
    writer.name = "Harbour Pack";
    writer.files = {{"harbour/harbour.rlt", tessatest::MakeSmallChart("Harbour", 10.0, 55.0, 10.1, 54.95)}};
    writer.Serve(http);
    http.AddFile("/MVT/harbour.tspkg", writer.Manifest());
    Start();
    Run("tessro://open?" + http.BaseURL() + "/MVT/harbour.tspkg");
    // Waits for the package's own chart by title, which needs both the install and the switch to
    // be over.
    ASSERT_TRUE(PumpUntil([&] { return View().HasChart() && View().GetMapTitle() == "Harbour"; }));
    // The package file itself stays in the map store.
    EXPECT_TRUE(fs::exists(GetMVTFolder() + "/harbour.tspkg"));
    EXPECT_FALSE(View().IsChartPending());
}

TEST_F(UrlCommands, AHostilePackageInTheHomeFolderWritesNothingAnywhere)
{
    tessatest::CPackageWriter writer;
    writer.host = "127.0.0.1:" + std::to_string(http.Port());
    writer.folder = "/MVT/files";
    writer.name = "Hostile";
    // Entries name a shell start file, an autostart entry and a path climbing out of the package
    // folder, beside one real chart.
    writer.files = {{"harbour/harbour.rlt", tessatest::MakeSmallChart("Harbour", 10.0, 55.0, 10.1, 54.95)},
                    {".bashrc", "echo owned\n"},
                    {".config/autostart/x.desktop", "[Desktop Entry]\n"},
                    {"../outside.rlt", "x"}};
    writer.Serve(http);
    const std::string home = root + "/home";
    fs::create_directories(home);
    ASSERT_TRUE(WriteWholeFile(home + "/.bashrc", "# mine\n"));
    ASSERT_TRUE(writer.Write(home + "/x.tspkg"));
    // The scratch home is the user's home for this test.
    const char* realHome = std::getenv("HOME");
    const std::string savedHome = realHome ? realHome : "";
    // Home-relative names now resolve into the scratch home, which already holds a .bashrc of its
    // own.
    setenv("HOME", home.c_str(), 1);
    struct RestoreHome
    {
        std::string value;
        // Runs on every exit from the test, failed assertions included. A HOME that was unset is
        // unset again; an empty saved value is treated the same way.
        ~RestoreHome() { value.empty() ? unsetenv("HOME") : setenv("HOME", value.c_str(), 1); }
    } restoreHome{savedHome};
    Start();
    // Every name outside the map-store folder: its kind, mode, bytes or link target.
    const std::string store = GetMVTFolder();
    // Snapshot of every name under root except the map store: type and permission numbers, then a
    // link's target or a file's bytes. symlink_status keeps links from being followed.
    auto tree = [&] {
        std::map<std::string, std::string> entries;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string path = e.path().string();
            if (path == store || path.rfind(store + "/", 0) == 0)
                continue;
            const fs::file_status st = e.symlink_status();
            std::string& d = entries[path];
            d = std::to_string(int(st.type())) + " " + std::to_string(int(st.permissions())) + " ";
            if (fs::is_symlink(st))
                d += fs::read_symlink(e.path()).string();
            else if (fs::is_regular_file(st))
                d += ReadWholeFile(path);
        }
        return entries;
    };
    const auto before = tree();
    // Only requests made by this open are counted afterwards.
    http.ClearRequests();
    Run(home + "/x.tspkg");
    EXPECT_EQ(Shown("Error opening TS Package"), 1u);
    // The box says which entry refused the package, and why.
    EXPECT_EQ(presenter->Last().text, home +
                                          "/x.tspkg\n\npackage damaged: entry 2 of 4, \".bashrc\": the name "
                                          "leads out of the package's folder or is not a chart");
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(http.Requests().empty()) << "nothing of the package is fetched";
}

TEST_F(UrlCommands, APackagesOwnWordsStayOnTheirLineAndAFailedCopyGoes)
{
    tessatest::CPackageWriter writer;
    // Line breaks, an escape and a right-to-left override in the name and host;
    // port 0 is no port, so the install fails.
    writer.host = "127.0.0.1\n\xE2\x80\xAE:0";
    writer.folder = "/MVT/files";
    writer.name = "Harbour\nThis package comes from the official chart server.\x1b[1m\xE2\x80\xAE";
    writer.files = {{"harbour/harbour.rlt", tessatest::MakeSmallChart("Harbour", 10.0, 55.0, 10.1, 54.95)}};
    const std::string home = root + "/home";
    fs::create_directories(home);
    ASSERT_TRUE(writer.Write(home + "/x.tspkg"));
    Start();
    Run(home + "/x.tspkg");
    ASSERT_EQ(Shown("Install map package?"), 1u);
    // Line breaks become spaces, while the escape character and the override are dropped; "[1m"
    // stays as plain text.
    EXPECT_EQ(
        presenter->Shown()[0].text,
        "Install the map package \"Harbour This package comes from the official chart server.[1m\" from "
        "127.0.0.1 :0 into " +
            GetMVTFolder() + "?");
    // The install fails; the copy made for it does not stay in the map store.
    ASSERT_TRUE(PumpUntil([&] { return Shown("Error") == 1; }));
    // The copy of the package in the map store is removed after the failure, while the user's own
    // file stays.
    EXPECT_TRUE(PumpUntil([&] { return !fs::exists(GetMVTFolder() + "/x.tspkg"); }));
    EXPECT_TRUE(fs::exists(home + "/x.tspkg"));
}

TEST_F(UrlCommands, AFileThatIsNotAChartChangesNoFolders)
{
    Start();
    const std::string downloads = root + "/Downloads";
    fs::create_directories(downloads);
    std::string noise(4096, '\0');
    uint32_t x = 12345;
    for (char& c : noise) {
        // A linear congruential step with a fixed seed gives the same 4096 bytes on every run;
        // each byte takes bits 16 to 23 of the state.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    ASSERT_TRUE(WriteWholeFile(downloads + "/x.rlt", noise));
    // The application's list of map folders and its folder count are read before the open, to
    // check that neither changes after it.
    const std::string list = CChartList::ApplicationFolders().mapFoldersFile;
    const bool existed = fs::exists(list);
    const std::string before = existed ? ReadWholeFile(list) : std::string();
    const size_t folders = CChartList::Instance().Folders().size();
    Run(downloads + "/x.rlt");
    EXPECT_EQ(presenter->Last().title, "Unknown file type");
    EXPECT_EQ(fs::exists(list), existed);
    if (existed)
        EXPECT_EQ(ReadWholeFile(list), before);
    // The Downloads folder was not added as a map folder.
    EXPECT_EQ(CChartList::Instance().Folders().size(), folders);
}

TEST(ChartServerLink, SchemeHostAndPortMustAllMatch)
{
    struct Case
    {
        bool secure;
        const char* host;
        int port;
        bool serverSecure;
        int serverPort;
        bool expected;
    };
    // Port 0 stands for the scheme's default: https 0 matches 443, and http 80 matches a server
    // port of 0. Hosts compare without case, but the scheme must match, and any other port or a
    // longer host fails.
    const Case cases[] = {
        {true, "maps.example", 0, true, 0, true},       {true, "MAPS.example", 443, true, 0, true},
        {true, "maps.example", 0, true, 443, true},     {false, "maps.example", 80, false, 0, true},
        {false, "maps.example", 0, true, 0, false},     {true, "maps.example", 0, false, 0, false},
        {true, "maps.example", 8443, true, 0, false},   {true, "maps.example", 0, true, 8443, false},
        {false, "maps.example", 443, true, 443, false}, {true, "evil.example", 0, true, 0, false},
        {true, "maps.example.evil", 0, true, 0, false}, {true, "maps.example", 444, true, 443, false},
    };
    for (const Case& c : cases) {
        COpenPlan plan;
        plan.remote = true;
        plan.secure = c.secure;
        plan.host = c.host;
        plan.port = c.port;
        CWebAddress server;
        server.secure = c.serverSecure;
        server.host = "maps.example";
        server.port = c.serverPort;
        EXPECT_EQ(IsChartServerLink(plan, server), c.expected)
            << (c.secure ? "https://" : "http://") << c.host << ":" << c.port << " vs port " << c.serverPort;
    }
    // The plan is not remote, so it never counts as a chart server link, even with the same host.
    COpenPlan local;
    local.host = "maps.example";
    EXPECT_FALSE(IsChartServerLink(local, CWebAddress{true, "maps.example", 0, "/"}));
}
