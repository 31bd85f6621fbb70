// The application run offscreen with its own temporary folder (TMPDIR) and a
// private home: the private folder it made, with the connection's capture in
// it, is gone after the application shut down.
#include "app/shell/AppDelegate.h"
#include "app/shell/SyncOverlays.h"
#include "app/shell/UrlCommands.h"
#include "foundation/platform/PlatformFolders.h"
#include "foundation/util/Folders.h"
#include "instruments/connections/ConnectionRegistry.h"
#include "overlays/model/MarkManager.h"
#include "support/TestPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ApplicationTempFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = tessatest::MakeScratchDir("apptemp");
        ASSERT_FALSE(root.empty());
        tmp = root + "/tmp";
        fs::create_directories(tmp);
        SetFolderRootForTesting("");
        SetResourceFoldersForTesting({TESSA_BUILD_RESOURCES});
        // Every folder the application looks up lies in the scratch folder
        // (each test runs in a process of its own).
        setenv("TMPDIR", tmp.c_str(), 1);
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            setenv(name, (root + "/" + name).c_str(), 1);
    }
    void TearDown() override
    {
        SetResourceFoldersForTesting({});
        if (!root.empty())
            fs::remove_all(root);
    }
    std::string root, tmp;
};

} // namespace

TEST_F(ApplicationTempFolder, IsEmptyAfterTheApplicationExits)
{
    AppDelegate app;
    app.Start(false);
    ASSERT_EQ(GetApplicationSupportFolder().rfind(root + "/", 0), 0u) << GetApplicationSupportFolder();
    ASSERT_TRUE(StartNMEACapture());
    EXPECT_EQ(GetNMEACapturePath().rfind(tmp + "/tessaroute-", 0), 0u) << GetNMEACapturePath();
    WriteNMEACapture("$GPRMC,120000,A,4000.000,N,04500.000,W,5.0,90.0,010125,,,A");
    std::ofstream(MakeTempFileName("gpx")) << "<gpx/>";
    ASSERT_FALSE(fs::is_empty(tmp));
    app.Shutdown();
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(ApplicationTempFolder, TheStartUpSweepReachesTheRealFoldersOfTheApplication)
{
    const std::string data = root + "/XDG_DATA_HOME/tessaroute", docs = root + "/HOME/Documents/Tessaroute";
    ASSERT_EQ(GetPlatformDataFolder(), data);
    ASSERT_EQ(GetPlatformDocumentsFolder(), docs);
    const std::string downloads = data + "/" + CUrlCommands::kDownloadsFolder;
    // Where the application's writers save by name: swept before the window listens.
    const std::string atStart[] = {data + "/" + kSyncFolder + "/." + kSyncRequestFile +
                                       ".tessa-tmp-ab12cd34ef56",
                                   data + "/basemaps/..v3.tessa-tmp-ab12cd34ef56",
                                   data + "/." + CMarkManager::kStoreFile + ".tessa-tmp-ab12cd34ef56",
                                   docs + "/.live.dvtf.tessa-tmp-ab12cd34ef56"};
    // The map store, in either place: swept later, on a thread.
    const std::string later[] = {data + "/MVT/a/.b.rlt.tessa-tmp-ab12cd34ef56",
                                 docs + "/MVT/.c.tspkg.tessa-tmp-ab12cd34ef56"};
    for (const auto& list : {std::vector<std::string>(std::begin(atStart), std::end(atStart)),
                             std::vector<std::string>(std::begin(later), std::end(later))})
        for (const std::string& path : list) {
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path) << "x";
        }
    // The downloads folder a link elsewhere: the link goes, not what it
    // points to, and the copies made later land in a folder of our own.
    fs::create_directories(root + "/elsewhere");
    std::ofstream(root + "/elsewhere/.d.rlt.tessa-tmp-ab12cd34ef56") << "x";
    fs::create_directory_symlink(root + "/elsewhere", downloads);
    EXPECT_EQ(SweepApplicationFolders(), 4);
    for (const std::string& path : atStart)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : later)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(fs::symlink_status(downloads)));
    EXPECT_TRUE(fs::exists(root + "/elsewhere/.d.rlt.tessa-tmp-ab12cd34ef56"));
    CLeftoverSweep sweep;
    sweep.Start();
    EXPECT_EQ(sweep.Wait(), 2);
    for (const std::string& path : later)
        EXPECT_FALSE(fs::exists(path)) << path;
}
