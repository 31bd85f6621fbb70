// The part of a start before its window listens that depends on the folders:
// taking the data folder's lock and the quick start-up sweep, with an empty
// map store and with 200,000 map-store files (warm cache). Target: the start
// with the full store takes at most 1.3 times as long ("ratio"). The walk of
// the map store that follows on a thread is timed on its own. And what the
// user waits for: the whole launch, from the lock to the loop that answers a
// hand-over, with the chart folders read and the window shown; the same
// target.
#include "app/shell/AppDelegate.h"
#include "foundation/platform/PlatformFolders.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStoreFolders = 200;
constexpr int kFilesPerFolder = 1000;
// A folder's files: the headers of its charts and their chunk stores, each a
// folder of numbered part files.
constexpr int kChartsPerFolder = 10;
constexpr int kPartsPerChart = kFilesPerFolder / kChartsPerFolder - 1;

// A data folder with its usual files and folders, and a map store of
// `files` files in the documents folder.
bool MakeFolders(const std::string& root, int files)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string data = root + "/data/tessaroute", docs = root + "/Documents/Tessaroute";
    for (const std::string& folder :
         {data + "/basemaps", data + "/downloads", data + "/syncdata", docs + "/MVT"})
        fs::create_directories(folder, ec);
    const std::string names[] = {data + "/marks_routes.bin", data + "/tracks.bin", data + "/live_data.dvtf",
                                 docs + "/map_folders.txt"};
    for (const std::string& name : names) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    auto touch = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    };
    for (int folder = 0; folder < files / kFilesPerFolder; ++folder) {
        for (int chart = 0; chart < kChartsPerFolder; ++chart) {
            const std::string name =
                docs + "/MVT/region" + std::to_string(folder) + "/chart" + std::to_string(chart);
            fs::create_directories(name + ".rl3", ec);
            if (!touch(name + ".rlt"))
                return false;
            for (int part = 0; part < kPartsPerChart; ++part)
                if (!touch(name + ".rl3/" + std::to_string(part)))
                    return false;
        }
    }
    return true;
}

struct Folders
{
    std::string base, empty, full;
    bool made = false;
};

// Made once for both benchmarks, removed at exit (never destroyed before that).
const Folders& TestFolders()
{
    static Folders* folders = [] {
        auto* f = new Folders;
        f->base =
            (std::filesystem::temp_directory_path() / ("tessa_start_sweep_" + std::to_string(::getpid())))
                .string();
        f->empty = f->base + "/empty";
        f->full = f->base + "/full";
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(TestFolders().base, ec);
        });
        f->made = MakeFolders(f->empty, 0) && MakeFolders(f->full, kStoreFolders * kFilesPerFolder);
        return f;
    }();
    return *folders;
}

// Seconds from the lock to the end of the quick sweep, lock released after.
double TimeStart(const std::string& root)
{
    SetFolderRootForTesting(root);
    const auto start = std::chrono::steady_clock::now();
    {
        CDataFolderLock lock;
        std::string error;
        if (lock.Take(GetPlatformDataFolder(), error) == CDataFolderLock::Result::Held)
            benchmark::DoNotOptimize(SweepApplicationFolders());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    SetFolderRootForTesting("");
    return took.count();
}

double Median(std::vector<double> times)
{
    if (times.empty())
        return 0;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

void BM_StartBeforeListening(benchmark::State& state)
{
    const Folders& folders = TestFolders();
    if (!folders.made) {
        state.SkipWithError("the map store could not be made");
        return;
    }
    // Taken in turns, and compared by their medians: a few microseconds each,
    // on a machine that may be busy with other work.
    std::vector<double> empty, full;
    for (auto _ : state) {
        empty.push_back(TimeStart(folders.empty));
        full.push_back(TimeStart(folders.full));
        state.SetIterationTime(full.back());
    }
    const double emptyMedian = Median(empty), fullMedian = Median(full);
    state.counters["empty_ms"] = emptyMedian * 1e3;
    state.counters["full_ms"] = fullMedian * 1e3;
    state.counters["ratio"] = emptyMedian > 0 ? fullMedian / emptyMedian : 0;
}
BENCHMARK(BM_StartBeforeListening)->UseManualTime()->Unit(benchmark::kMillisecond);

// Seconds from the lock to the loop's first turn after the launch, when a
// hand-over would be answered, as the application's entry point goes; all
// ended after. 0 when the lock was not taken, -1 when the launch waits for
// an answer (a message box) and so would never end here.
double TimeLaunch(const std::string& root)
{
    SetFolderRootForTesting(root);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> took{};
    {
        CDataFolderLock lock;
        std::string error;
        if (lock.Take(GetPlatformDataFolder(), error) != CDataFolderLock::Result::Held)
            return 0;
        SweepApplicationFolders();
        CLeftoverSweep laterSweep;
        QTimer::singleShot(0, [&laterSweep] { laterSweep.Start(); });
        AppDelegate app;
        app.Launch();
        bool stalled = false;
        QTimer stall;
        stall.setSingleShot(true);
        QObject::connect(&stall, &QTimer::timeout, [&stalled] { stalled = true; });
        stall.start(60000);
        while (!AppDelegate::IsLaunchFinished() && !stalled)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        took = std::chrono::steady_clock::now() - start;
        app.Shutdown();
        if (stalled)
            took = std::chrono::duration<double>(-1);
        laterSweep.Wait();
    }
    SetFolderRootForTesting("");
    return took.count();
}

void BM_LaunchUntilAnswering(benchmark::State& state)
{
    const Folders& folders = TestFolders();
    if (!folders.made) {
        state.SkipWithError("the map store could not be made");
        return;
    }
    // The first launch of each copies the base maps and saves the stores,
    // whose empty files would be kept aside with a message: not timed.
    for (const std::string& root : {folders.empty, folders.full})
        for (const char* store : {"/data/tessaroute/marks_routes.bin", "/data/tessaroute/tracks.bin"})
            std::filesystem::remove(root + store);
    if (TimeLaunch(folders.empty) <= 0 || TimeLaunch(folders.full) <= 0) {
        state.SkipWithError("the launch did not take the lock or waited for an answer");
        return;
    }
    std::vector<double> empty, full;
    for (auto _ : state) {
        // A few in turns each time: a launch takes long enough that a brief
        // run makes one iteration.
        for (int round = 0; round < 3; ++round) {
            empty.push_back(TimeLaunch(folders.empty));
            full.push_back(TimeLaunch(folders.full));
        }
        state.SetIterationTime(std::max(full.back(), 0.0));
    }
    const double emptyMedian = Median(empty), fullMedian = Median(full);
    state.counters["empty_ms"] = emptyMedian * 1e3;
    state.counters["full_ms"] = fullMedian * 1e3;
    state.counters["ratio"] = emptyMedian > 0 ? fullMedian / emptyMedian : 0;
}
BENCHMARK(BM_LaunchUntilAnswering)->UseManualTime()->Unit(benchmark::kMillisecond);

// The walk on its own thread, over the 200,000 files (not on the path to the window).
void BM_LaterSweepOfTheMapStore(benchmark::State& state)
{
    const Folders& folders = TestFolders();
    if (!folders.made) {
        state.SkipWithError("the map store could not be made");
        return;
    }
    SetFolderRootForTesting(folders.full);
    for (auto _ : state) {
        CLeftoverSweep sweep;
        sweep.Start();
        benchmark::DoNotOptimize(sweep.Wait());
    }
    SetFolderRootForTesting("");
    state.SetItemsProcessed(int64_t(state.iterations()) * kStoreFolders * kFilesPerFolder);
}
BENCHMARK(BM_LaterSweepOfTheMapStore)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
