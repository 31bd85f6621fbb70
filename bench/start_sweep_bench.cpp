// The part of a start before its window listens that depends on the folders:
// taking the data folder's lock and the quick start-up sweep, with an empty
// map store and with 200,000 map-store files (warm cache). Target: the start
// with the full store takes at most 1.3 times as long ("ratio"). The walk of
// the map store that follows on a thread is timed on its own.
#include "foundation/platform/PlatformFolders.h"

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
    for (int i = 0; i < files; ++i) {
        const std::string folder = docs + "/MVT/region" + std::to_string(i % kStoreFolders);
        if (i < kStoreFolders)
            fs::create_directories(folder, ec);
        const std::string chunk = folder + "/chunk" + std::to_string(i / kStoreFolders) + ".rlt";
        const int fd = ::open(chunk.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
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
