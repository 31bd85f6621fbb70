// The part of a start before its window listens that depends on the folders:
// taking the data folder's lock and the quick start-up sweep, with an empty
// map store and with 200,000 map-store files (warm cache). Target: the start
// with the full store takes at most 1.3 times as long ("ratio"). The walk of
// the map store that follows on a thread is timed on its own. And what the
// user waits for: a second start's answer, from the first start's lock to the
// answer of a link it hands over meanwhile, with the chart folders read and
// the window shown on the way; the same target ("answer_ratio").
#include "app/shell/AppDelegate.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/UrlCommands.h"
#include "foundation/platform/PlatformFolders.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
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

struct Launch
{
    double answered = 0; // seconds to the answer of a second start's hand-over
    double finished = 0; // seconds to the end of the launch
};

// A launch as the application's entry point goes it, with a second start
// handing a link over from the moment the first one starts: seconds from the
// lock to the second start's answer, and to the end of the launch; all ended
// after. Zeros when the lock was not taken or the hand-over failed, -1 for
// the end when the launch waits for an answer (a message box) and so would
// never end here.
Launch TimeLaunch(const std::string& root)
{
    using Clock = std::chrono::steady_clock;
    SetFolderRootForTesting(root);
    Launch result;
    const auto start = Clock::now();
    std::atomic<int64_t> answeredNs{0};
    const std::string socketPath = CSingleInstance::SocketPathFor(GetPlatformDataFolder());
    std::thread second([&] {
        CSingleInstance sender(socketPath);
        std::string reason;
        if (sender.HandOver({"tessro://view?lat=50&lon=-1"}, CSingleInstance::kHandOverMilliseconds,
                            reason) == CSingleInstance::Outcome::HandedOver)
            answeredNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    });
    {
        CDataFolderLock lock;
        std::string error;
        if (lock.Take(GetPlatformDataFolder(), error) == CDataFolderLock::Result::Held) {
            SweepApplicationFolders();
            CLeftoverSweep laterSweep;
            QTimer::singleShot(0, [&laterSweep] { laterSweep.Start(); });
            AppDelegate app;
            CUrlCommands::Get().KeepHandedOverIn(GetPlatformDataFolder());
            CSingleInstance instance(socketPath);
            instance.SetReceiver([&app](const std::vector<std::string>& urls, std::string& why) {
                return app.applicationOpenURLs(urls, true, &why);
            });
            std::string socketError;
            instance.Listen(socketError);
            app.Launch();
            bool stalled = false;
            QTimer stall;
            stall.setSingleShot(true);
            QObject::connect(&stall, &QTimer::timeout, [&stalled] { stalled = true; });
            stall.start(60000);
            while ((!AppDelegate::IsLaunchFinished() || answeredNs == 0) && !stalled)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            result.finished = std::chrono::duration<double>(Clock::now() - start).count();
            app.Shutdown();
            CUrlCommands::Get().Reset();
            if (stalled)
                result.finished = -1;
            laterSweep.Wait();
        }
    }
    second.join();
    result.answered = answeredNs * 1e-9;
    // The link the second start handed over is not kept for the next launch.
    std::filesystem::remove(GetPlatformDataFolder() + "/" + CUrlCommands::kKeptFile);
    SetFolderRootForTesting("");
    return result;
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
    for (const std::string& root : {folders.empty, folders.full}) {
        const Launch first = TimeLaunch(root);
        if (first.finished <= 0 || first.answered <= 0) {
            state.SkipWithError("the launch did not take the lock, waited for an answer or answered nothing");
            return;
        }
    }
    std::vector<double> empty, full, emptyAnswer, fullAnswer;
    for (auto _ : state) {
        // A few in turns each time: a launch takes long enough that a brief
        // run makes one iteration.
        for (int round = 0; round < 3; ++round) {
            const Launch e = TimeLaunch(folders.empty), f = TimeLaunch(folders.full);
            empty.push_back(e.finished);
            full.push_back(f.finished);
            emptyAnswer.push_back(e.answered);
            fullAnswer.push_back(f.answered);
        }
        state.SetIterationTime(std::max(fullAnswer.back(), 0.0));
    }
    // What the second start waits for, and the launch as a whole.
    const double emptyAnswerMedian = Median(emptyAnswer), fullAnswerMedian = Median(fullAnswer);
    state.counters["answer_empty_ms"] = emptyAnswerMedian * 1e3;
    state.counters["answer_full_ms"] = fullAnswerMedian * 1e3;
    state.counters["answer_ratio"] = emptyAnswerMedian > 0 ? fullAnswerMedian / emptyAnswerMedian : 0;
    const double emptyMedian = Median(empty), fullMedian = Median(full);
    state.counters["launch_empty_ms"] = emptyMedian * 1e3;
    state.counters["launch_full_ms"] = fullMedian * 1e3;
    state.counters["launch_ratio"] = emptyMedian > 0 ? fullMedian / emptyMedian : 0;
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
