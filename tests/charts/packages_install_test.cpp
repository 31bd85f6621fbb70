// Map packages: manifests, block-by-block install and update from the
// loopback chart server, damaged manifests and blocks.
// The installer runs four worker threads: TESSA_TSAN_LABEL
#include "ScriptedPresenter.h"
#include "charts/Rasterleaf.h"
#include "charts/packages/InstallPackage.h"
#include "charts/packages/MapDownloadState.h"
#include "charts/packages/PackageInstaller.h"
#include "charts/packages/PackageManifest.h"
#include "charts/packages/Packages.h"
#include "foundation/dialogs/DialogCallback.h"
#include "foundation/platform/KeepAwake.h"
#include "loopback/LoopbackServer.h"
#include "packagewriter/JobTestSupport.h"
#include "packagewriter/PackageTestFixture.h"
#include "packagewriter/PackageWriter.h"

#include <clocale>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using tessatest::CPackageWriter;
using tessatest::LoopbackServer;

using tessatest::PackageTest;
using tessatest::Pattern;

// Blocks are 1048576 bytes each. Exactly one block of data gives one check value, and one more
// byte opens a second block. That block's check is the sum of its single 0xff byte, so 255.
TEST(PackageManifestRules, BlockChecksAndNames)
{
    std::string mb(1048576, '\x01');
    EXPECT_EQ(tessatest::BlockChecks(mb).size(), 1u);
    EXPECT_EQ(tessatest::BlockChecks(mb + "\xff").size(), 2u);
    EXPECT_EQ(tessatest::BlockChecks(mb + "\xff")[1], 255u);
    std::string bytes = "\xff\xff\xff";
    // Each 0xff counts as 255, so three of them sum to 765. Summed as signed chars, they would
    // give -3.
    EXPECT_EQ(PackageBlockSum(bytes.data(), bytes.size()), 765u); // bytes count unsigned

    // Accepted names are relative paths ending in rlt or rl3, in any letter case, and may contain
    // spaces. Only an rl3 may have a numbered part below it, from 0 to 99.
    for (const char* good : {"a.rlt", "charts/a b.rl3", "x/y/z.rl3/0", "x/Z.RL3/99", "A.RLT"})
        EXPECT_TRUE(IsSafePackageFileName(good)) << good;
    // Refused names include: empty names, parent steps, absolute paths, doubled or trailing
    // slashes, dot components, backslashes, control characters, names or folders that start with a
    // dot, and other extensions. Also refused are rlt parts and rl3 parts above 99 or with a
    // leading zero.
    for (const char* bad : {"",          "../x.rlt",   "a/../../x.rlt", "/etc/x.rlt",
                            "a//b.rlt",  "./a.rlt",    "a/.",           "a\\..\\b.rlt",
                            "a\nb.rlt",  "a/",         ".bashrc",       ".config/autostart/x.desktop",
                            "..a.rlt",   "a/.x/b.rlt", "x\x1b.rlt",     "a.rlt\x7f",
                            "x.desktop", "a..",        "x.rlt/0",       "x.rl3/100",
                            "x.rl3/07",  "x.rl3/a",    ".rlt",          "x.tspkg"})
        EXPECT_FALSE(IsSafePackageFileName(bad)) << bad;

    std::string host;
    // The port starts at -1, so each later check shows that SplitPackageHost wrote it.
    int port = -1;
    EXPECT_TRUE(SplitPackageHost("maps.example:8080", host, port));
    EXPECT_EQ(host, "maps.example");
    EXPECT_EQ(port, 8080);
    EXPECT_TRUE(SplitPackageHost("maps.example", host, port));
    // A host without a port yields port 0.
    EXPECT_EQ(port, 0);
    // 99999 is above the largest TCP port, 65535, so the split fails.
    EXPECT_FALSE(SplitPackageHost("maps.example:99999", host, port));

    // The space question's sizes never take the user's decimal comma.
    const char* before = setlocale(LC_ALL, nullptr);
    // setlocale may overwrite the string it returned on its next call, so the name is copied
    // before the locale is switched.
    std::string saved = before ? before : "C";
    // If the German locale is not installed, the check is skipped and the locale is left as it
    // was.
    if (setlocale(LC_ALL, "de_DE.UTF-8")) {
        // 1572864 is 1.5 × 1048576, shown as 1.5MB. 1024 is shown as 1.0KB. Both keep a decimal
        // point even under a locale whose decimal separator is a comma.
        EXPECT_EQ(NotEnoughSpaceText("Harbour", 1572864, 1024),
                  "The package \"Harbour\" will take up 1.5MB, but the device has only 1.0KB available.\n\n"
                  "Would you like to continue?");
        setlocale(LC_ALL, saved.c_str());
    }
}

// A package's texts come on one line, whichever line break they hold.
TEST(PackageManifestRules, DisplayTextsComeOnOneLine)
{
    // Each line-break character becomes one space, so a CR LF pair gives two. The bidirectional
    // override U+202E is dropped, while markup passes through unchanged.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"Harbour\nApproaches", "Harbour Approaches"},
        {"Harbour\u2028Approaches\u2029Pilot", "Harbour Approaches Pilot"},
        {"Harbour\r\nApproaches", "Harbour  Approaches"},
        {"a\vb\fc\u0085d\te", "a b c d e"},
        {"Plain <b>name</b> & more", "Plain <b>name</b> & more"}, // markup is the views' business
        {"Left\u202Eright", "Leftright"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackageTextForDisplay(c.in), c.out) << c.in;
}

TEST_F(PackageTest, InstallBringsTheChartsThatThenOpen)
{
    ASSERT_TRUE(writer.Write(pkg));
    EXPECT_EQ(GetPackageName(pkg), "Test Package");
    EXPECT_EQ(GetPackageFirstFile(pkg), folder + "/charts/harbour.rlt");
    EXPECT_FALSE(IsPackageInstalled(pkg));
    // Before the first install, every byte of both files counts as missing.
    EXPECT_EQ(GetPackageMissingBytes(pkg), static_cast<int64_t>(chart.size() + big.size()));
    writer.Serve(server);

    std::string error;
    ASSERT_TRUE(Install(error)) << error;
    EXPECT_EQ(error, "");
    // The last progress report covers the whole package, and the done count reaches the total.
    EXPECT_EQ(lastTotal, static_cast<int64_t>(chart.size() + big.size()));
    EXPECT_EQ(lastDone, lastTotal);
    EXPECT_TRUE(tessatest::ReadWholeFile(folder + "/charts/harbour.rlt") == chart);
    EXPECT_TRUE(tessatest::ReadWholeFile(folder + "/charts/big.rl3") == big);
    EXPECT_TRUE(IsPackageInstalled(pkg));
    EXPECT_EQ(GetPackageMissingBytes(pkg), 0);
    std::vector<std::string> rlts;
    ListPackageFiles(pkg, "rlt", rlts);
    EXPECT_EQ(rlts, std::vector<std::string>{folder + "/charts/harbour.rlt"});
    std::set<std::string> folders;
    // The extension is matched without regard to case, so "RL3" finds big.rl3.
    ListPackageFolders(pkg, "RL3", folders);
    EXPECT_EQ(folders, std::set<std::string>{folder + "/charts"});

    std::unique_ptr<CRasterleaf> opened(CRasterleaf::OpenFile(nullptr, folder + "/charts/harbour.rlt"));
    ASSERT_NE(opened, nullptr);

    // Installed and unchanged: nothing is fetched again.
    server.ClearRequests();
    // A second install of an unchanged package makes no ranged reads at all.
    ASSERT_TRUE(Install(error)) << error;
    EXPECT_EQ(RangedReads(), 0u);
}

TEST_F(PackageTest, UpdateFetchesOnlyChangedBlocksAndTrimsShrunkFiles)
{
    ASSERT_TRUE(writer.Write(pkg));
    writer.Serve(server);
    std::string error;
    ASSERT_TRUE(Install(error)) << error;

    // The second megabyte changed, and the chart got shorter.
    std::string big2 = big;
    // Offset 1048586 lies in the second block (bytes 1048576 to 2097151), so only that block's
    // check changes.
    big2[1048576 + 10] ^= 0x5A;
    // The chart loses its last 100 bytes, and the install must cut the file to the new size.
    std::string chart2 = chart.substr(0, chart.size() - 100);
    writer.files = {{"charts/harbour.rlt", chart2}, {"charts/big.rl3", big2}};
    ASSERT_TRUE(writer.Write(pkg));
    writer.Serve(server);
    server.ClearRequests();
    ASSERT_TRUE(Install(error)) << error;
    EXPECT_TRUE(tessatest::ReadWholeFile(folder + "/charts/big.rl3") == big2);
    EXPECT_TRUE(tessatest::ReadWholeFile(folder + "/charts/harbour.rlt") == chart2); // no stale tail
    // Only the changed block; the shorter chart keeps its bytes and is cut.
    EXPECT_EQ(RangedReads(), 1u);
}

TEST_F(PackageTest, CorruptBlockFailsAndLeavesTheInstalledFilesAlone)
{
    ASSERT_TRUE(writer.Write(pkg));
    writer.Serve(server);
    std::string error;
    ASSERT_TRUE(Install(error)) << error;

    // The manifest announces a new third block that the server serves damaged.
    std::string big2 = big;
    // The flipped byte at 2097153 lies in the third block, so that block's check value changes.
    big2[2 * 1048576 + 1] ^= 0x01;
    writer.files = {{"charts/harbour.rlt", chart}, {"charts/big.rl3", big2}};
    ASSERT_TRUE(writer.Write(pkg));
    // The server still serves the old bytes, so the fetched third block fails its check.
    server.AddFile("/MVT/test/charts/big.rl3", big); // stale copy: sums do not match
    EXPECT_FALSE(Install(error));
    EXPECT_NE(error.find("charts/big.rl3 is damaged"), std::string::npos) << error;
    // After the failure, both installed files still hold their previous contents.
    EXPECT_TRUE(tessatest::ReadWholeFile(folder + "/charts/big.rl3") == big);
    EXPECT_TRUE(tessatest::ReadWholeFile(folder + "/charts/harbour.rlt") == chart);
}

TEST_F(PackageTest, DamagedManifestsInstallNothing)
{
    writer.Serve(server);
    std::string full = writer.Manifest();
    std::string error;

    // Cut inside the second entry's check values.
    writer.truncateTo = full.size() - 6;
    ASSERT_TRUE(writer.Write(pkg));
    EXPECT_FALSE(Install(error));
    EXPECT_EQ(error, "package damaged: entry 2 of 2, \"charts/big.rl3\": check value 2 of 3 is missing");
    // The missing-bytes query reports -1 for a damaged manifest and fills in the same error.
    EXPECT_EQ(GetPackageMissingBytes(pkg, &error), -1);
    EXPECT_EQ(error, "package damaged: entry 2 of 2, \"charts/big.rl3\": check value 2 of 3 is missing");
    // No chart folder is created when the manifest is refused.
    EXPECT_FALSE(tessatest::PathExists(folder + "/charts"));

    // A name leading out of the package's folder.
    writer.truncateTo = SIZE_MAX;
    writer.useRawEntries = true;
    writer.rawEntries = {{"charts/harbour.rlt", chart.size(), tessatest::BlockChecks(chart)},
                         {"../x", 5, {tessatest::BlockChecks("hello")}}};
    // The file the escaping name would reach is offered, so the checks below show that nothing
    // fetched it.
    server.AddFile("/MVT/x", "hello");
    ASSERT_TRUE(writer.Write(pkg));
    EXPECT_FALSE(Install(error));
    EXPECT_EQ(error,
              "package damaged: entry 2 of 2, \"../x\": the name leads out of the package's folder or is "
              "not a chart");
    EXPECT_FALSE(tessatest::PathExists(root + "/MVT/x"));
    // The valid first entry is not installed either, and no reads are made. The whole manifest is
    // refused before any file is touched.
    EXPECT_FALSE(tessatest::PathExists(folder + "/charts/harbour.rlt"));
    EXPECT_EQ(RangedReads(), 0u);

    // An entry larger than the whole package, and a size of 0.
    writer.rawEntries = {{"a.rlt", 10, {0}}};
    // The package total of 5 is smaller than the entry's 10 bytes.
    writer.totalOverride = 5;
    ASSERT_TRUE(writer.Write(pkg));
    EXPECT_FALSE(Install(error));
    EXPECT_EQ(error,
              "package damaged: entry 1 of 1, \"a.rlt\": a size of 10 bytes, not from 1 to the package's 5");
    // A size of 0 is refused too, since sizes must start at 1.
    writer.rawEntries = {{"a.rlt", 0, {}}};
    writer.totalOverride = -1;
    ASSERT_TRUE(writer.Write(pkg));
    EXPECT_FALSE(Install(error));

    // More entries announced than present.
    writer.useRawEntries = false;
    // Three entries are announced but only two are written.
    writer.countOverride = 3;
    ASSERT_TRUE(writer.Write(pkg));
    EXPECT_FALSE(Install(error));
    EXPECT_EQ(error, "package damaged: entry 3 of 3, the list ends early");

    // Not a package at all.
    ASSERT_TRUE(tessatest::WriteWholeFile(pkg, "not a package"));
    EXPECT_FALSE(Install(error));
    // A file that is not a package has an empty name.
    EXPECT_EQ(GetPackageName(pkg), "");
    EXPECT_FALSE(tessatest::PathExists(folder + "/a.rlt"));
}

TEST_F(PackageTest, ServerFailureAndCancelDeleteOnlyWhatTheyTouched)
{
    ASSERT_TRUE(writer.Write(pkg));
    server.AddFile("/MVT/test/charts/harbour.rlt", chart);
    // harbour.rlt is served normally, while big.rl3 answers with a 404 status.
    server.SetStatus("/MVT/test/charts/big.rl3", 404);
    std::string error;
    EXPECT_FALSE(Install(error));
    // The HTTP status is carried into the error text.
    EXPECT_NE(error.find("404"), std::string::npos) << error;
    EXPECT_FALSE(tessatest::PathExists(folder + "/charts/big.rl3"));

    // A failure flag already set (cancel) fetches nothing and says nothing.
    server.ClearRequests();
    // A failure flag that is already true acts as a cancel. The install returns false with an
    // empty error and makes no ranged reads.
    CWebProgress progress;
    std::atomic<bool> failure{true};
    EXPECT_FALSE(PackageInstall(pkg, &progress, &failure, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(RangedReads(), 0u);
}

} // namespace
