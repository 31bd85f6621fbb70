// The built application as the desktop starts it: a second launch hands its
// links to the running one and ends, also when two start at once, and what
// was handed over survives a kill of the running one; a socket
// left by a dead process is taken over, a malformed hand-over is dropped, a
// failed one is told in a box; and the desktop files install and validate.
#include "app/shell/SingleInstance.h"
#include "foundation/platform/PlatformFolders.h"
#include "packagewriter/JobTestSupport.h"
#include "support/TestPaths.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A socket file nobody listens on, as a killed process leaves it.
bool PlantStaleSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok && fs::exists(path);
}

// Starts of the application on one data folder, with the hand-over socket
// in a private runtime folder of their own.
class SingleInstanceStarts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(program.toStdString()))
            GTEST_SKIP() << "the application was not built";
        for (const char* folder : {"/home", "/data", "/run"})
            fs::create_directories(root + folder);
        fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
        env.insert("HOME", QString::fromStdString(root + "/home"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(root + "/data"));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(root + "/run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const std::string saved = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
        setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        socket = CSingleInstance::SocketPathFor(data);
        saved.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        ASSERT_EQ(socket.rfind(root + "/run/", 0), 0u) << socket;
    }
    void TearDown() override { fs::remove_all(root); }
    // `socketDelayMs` slows the start's first connect or listen.
    void Start(QProcess& process, const QStringList& arguments, int socketDelayMs = 0)
    {
        QProcessEnvironment started = env;
        if (socketDelayMs > 0)
            started.insert("TESSA_TEST_SOCKET_DELAY_MS", QString::number(socketDelayMs));
        process.setProcessEnvironment(started);
        process.start(program, arguments);
    }
    // Ends a running start as a logout would: its exit code, -1 when it did not end.
    static int End(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        const bool ended = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
        return ended ? process.exitCode() : -1;
    }
    // Whether the start comes to accept connections on the socket.
    bool Listens(QProcess& process) const
    {
        QLocalSocket probe;
        for (int i = 0; i < 400 && probe.state() != QLocalSocket::ConnectedState; ++i) {
            process.waitForFinished(50);
            probe.connectToServer(QString::fromStdString(socket));
            probe.waitForConnected(100);
        }
        return probe.state() == QLocalSocket::ConnectedState;
    }
    bool Saved(const std::string& name) const
    {
        return tessatest::ReadWholeFile(data + "/marks_routes.bin").find(name) != std::string::npos;
    }
    const QString program = QString::fromStdString(std::string(TESSA_BUILD_DIR) + "/src/app/tessaroute");
    const std::string root = tessatest::MakeScratchDir("instance");
    const std::string data = root + "/data/tessaroute";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::string socket;
};

} // namespace

TEST_F(SingleInstanceStarts, ASecondLaunchHandsItsLinkToTheRunningOne)
{
    ASSERT_TRUE(PlantStaleSocket(socket));
    QProcess first;
    Start(first, {});
    ASSERT_TRUE(first.waitForStarted());
    // Listening once a connection is accepted.
    QLocalSocket probe;
    for (int i = 0; i < 400 && probe.state() != QLocalSocket::ConnectedState; ++i) {
        first.waitForFinished(50);
        probe.connectToServer(QString::fromStdString(socket));
        probe.waitForConnected(100);
    }
    ASSERT_EQ(probe.state(), QLocalSocket::ConnectedState) << first.readAllStandardError().toStdString();
    // An oversized frame ends that connection and nothing else.
    probe.write(QByteArray("\0\0\0\x01\0\x01\x11\x70", 8));
    probe.waitForBytesWritten(1000);
    EXPECT_TRUE(probe.state() == QLocalSocket::UnconnectedState || probe.waitForDisconnected(5000));

    // More links than one message holds, taken while the first may still be
    // starting; then the first is killed at once.
    QStringList links;
    for (int i = 10; i < 28; ++i)
        links << QString("tessro://mark?lat=50.5&lon=-1.25&name=Buoy+%1").arg(i);
    QProcess second;
    Start(second, links);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));

    // What was acknowledged is a promise: the next start makes every mark
    // the killed one had not saved, before its own (which says it has started).
    QProcess third;
    Start(third, {"tessro://mark?lat=50.5&lon=-1.25&name=Buoy+99"});
    auto allSaved = [&] {
        for (int i = 10; i < 28; ++i)
            if (!Saved("Buoy " + std::to_string(i)))
                return false;
        return Saved("Buoy 99");
    };
    ASSERT_TRUE(third.waitForStarted());
    for (int i = 0; i < 1200 && !allSaved() && third.state() == QProcess::Running; ++i)
        third.waitForFinished(50);
    EXPECT_TRUE(allSaved()) << third.readAllStandardError().toStdString();
    EXPECT_EQ(End(third), 0) << third.readAllStandardError().toStdString();
    EXPECT_FALSE(fs::exists(data + "/handed_over.links"));
}

TEST_F(SingleInstanceStarts, OfTwoStartsAtOnceOneRunsAndTakesTheLinkOfAThird)
{
    // Slowed in turn, one start's connect (it lost the lock) or listen (it won) comes late.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcess a, b;
        Start(a, {}, round == 0 ? 400 : 0);
        Start(b, {}, round == 1 ? 400 : 0);
        ASSERT_TRUE(a.waitForStarted() && b.waitForStarted());
        // A process's end is only seen while waiting on that very process.
        for (int i = 0; i < 400 && a.state() == QProcess::Running && b.state() == QProcess::Running; ++i)
            (i % 2 ? a : b).waitForFinished(25);
        QProcess& loser = a.state() == QProcess::Running ? b : a;
        QProcess& winner = &loser == &a ? b : a;
        ASSERT_EQ(loser.state(), QProcess::NotRunning) << "neither start ended";
        EXPECT_EQ(loser.exitCode(), 0) << loser.readAllStandardError().toStdString();
        ASSERT_EQ(winner.state(), QProcess::Running) << winner.readAllStandardError().toStdString();

        const std::string name = "Third " + std::to_string(round);
        QProcess third;
        Start(third, {QString::fromStdString("tessro://mark?lat=50.5&lon=-1.25&name=" + name)});
        ASSERT_TRUE(third.waitForFinished(30000));
        EXPECT_EQ(third.exitCode(), 0) << third.readAllStandardError().toStdString();
        winner.waitForFinished(500);
        EXPECT_EQ(End(winner), 0) << winner.readAllStandardError().toStdString();
        EXPECT_TRUE(Saved(name));
    }
}

TEST_F(SingleInstanceStarts, AHandOverThatFailsSaysWhyInABoxAndAFileInTheSocketsWayIsKept)
{
    // The folder is taken, and what listens on the socket never answers.
    CDataFolderLock held;
    std::string errors;
    ASSERT_EQ(held.Take(data, errors), CDataFolderLock::Result::Held) << errors;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(QString::fromStdString(socket)));
    QProcess start;
    Start(start, {"tessro://mark?lat=50.5&lon=-1.25&name=Lost"});
    for (int i = 0; i < 600 && errors.find("did not answer") == std::string::npos; ++i) {
        start.waitForReadyRead(50);
        errors += start.readAllStandardError().toStdString();
    }
    EXPECT_NE(errors.find("already running with this data folder"), std::string::npos) << errors;
    EXPECT_NE(errors.find("did not answer"), std::string::npos) << errors;
    // The box holds the start until it is answered (or goes by itself).
    EXPECT_EQ(start.state(), QProcess::Running) << errors;
    ::kill(pid_t(start.processId()), SIGTERM);
    start.waitForFinished(10000);

    // Only a socket nobody answers on is removed from the holder's way.
    silent.close();
    std::ofstream(socket) << "not ours";
    CSingleInstance holder(socket);
    holder.SetReceiver([](const std::vector<std::string>&, std::string&) { return true; });
    EXPECT_FALSE(holder.Listen(errors));
    EXPECT_EQ(tessatest::ReadWholeFile(socket), "not ours");
}

TEST_F(SingleInstanceStarts, EveryAcknowledgedLinkOfABurstEndedByATermOrAKillIsStoredOnce)
{
    // Each row: how the running one ends, the acknowledged links after which
    // it ends (or, at 0, the first save of the store after 100), and its save
    // interval (the default lets the kept list pass the queue's limit).
    struct Row
    {
        int signal;
        size_t after;
        const char* saveMs;
    };
    const Row rows[] = {{SIGTERM, 200, "300"},
                        {SIGTERM, 800, "300"},
                        {SIGKILL, 300, "300"},
                        {SIGKILL, 0, "100"},
                        {SIGKILL, 1500, nullptr}};
    constexpr int kSenders = 6, kMessages = 30, kPerMessage = 16;
    for (size_t round = 0; round < std::size(rows); ++round) {
        SCOPED_TRACE(round);
        const Row& row = rows[round];
        row.saveMs ? env.insert("TESSA_SAVE_INTERVAL_MS", row.saveMs) : env.remove("TESSA_SAVE_INTERVAL_MS");
        QProcess first;
        Start(first, {});
        ASSERT_TRUE(Listens(first)) << first.readAllStandardError().toStdString();
        // Senders hand over one message at a time until one is not taken.
        std::mutex lock;
        std::set<std::string> acknowledged;
        std::atomic<int> sending{kSenders};
        std::vector<std::thread> senders;
        for (int sender = 0; sender < kSenders; ++sender)
            senders.emplace_back([&, sender] {
                CSingleInstance instance(socket);
                for (int message = 0; message < kMessages; ++message) {
                    std::vector<std::string> links;
                    char link[96];
                    for (int i = message * kPerMessage; i < (message + 1) * kPerMessage; ++i)
                        links.emplace_back(link,
                                           std::snprintf(link, sizeof link,
                                                         "tessro://mark?lat=50&lon=-1&name=R%zuS%d-%04d",
                                                         round, sender, i));
                    std::string reason;
                    if (instance.HandOver(links, 0, reason) != CSingleInstance::Outcome::HandedOver)
                        break;
                    std::lock_guard<std::mutex> guard(lock);
                    for (const std::string& link : links)
                        acknowledged.insert(link.substr(link.rfind('=') + 1));
                }
                --sending;
            });
        const std::string store = data + "/marks_routes.bin";
        auto storeSize = [&] { return fs::exists(store) ? fs::file_size(store) : 0; };
        auto count = [&] {
            std::lock_guard<std::mutex> guard(lock);
            return acknowledged.size();
        };
        for (int i = 0; i < 1200 && sending > 0 && count() < std::max<size_t>(row.after, 100); ++i)
            first.waitForFinished(10);
        for (auto [before, i] = std::pair{storeSize(), 0};
             row.after == 0 && sending > 0 && storeSize() == before && i < 3000; ++i)
            first.waitForFinished(10);
        ::kill(pid_t(first.processId()), row.signal);
        for (std::thread& sender : senders)
            sender.join();
        ASSERT_TRUE(first.waitForFinished(30000));

        // The next start runs whatever was kept, then forgets it.
        QProcess next;
        Start(next, {});
        ASSERT_TRUE(next.waitForStarted());
        for (int i = 0; i < 1200 && (fs::exists(data + "/handed_over.links") || !fs::exists(store)); ++i)
            next.waitForFinished(50);
        EXPECT_FALSE(fs::exists(data + "/handed_over.links")) << next.readAllStandardError().toStdString();
        EXPECT_EQ(End(next), 0);
        std::map<std::string, int> stored;
        const std::string bytes = tessatest::ReadWholeFile(store);
        const std::string prefix = "R" + std::to_string(round) + "S";
        for (size_t at = bytes.find(prefix); at != std::string::npos; at = bytes.find(prefix, at + 1))
            ++stored[bytes.substr(at, prefix.size() + 6)];
        size_t missing = 0, doubled = 0;
        for (const std::string& name : acknowledged)
            missing += stored.count(name) == 0;
        for (const auto& [name, times] : stored)
            doubled += size_t(times - 1);
        std::printf("%s after %zu: sent %d, acknowledged %zu, stored %zu, missing %zu, duplicates %zu\n",
                    row.signal == SIGKILL ? "kill -9" : "SIGTERM", row.after,
                    kSenders * kMessages * kPerMessage, acknowledged.size(), stored.size(), missing, doubled);
        EXPECT_EQ(missing, 0u);
        EXPECT_EQ(doubled, 0u);
    }

    // A hand-over that cannot be kept is refused, and the second start says why.
    QProcess holder;
    Start(holder, {});
    ASSERT_TRUE(Listens(holder)) << holder.readAllStandardError().toStdString();
    fs::create_directories(data + "/handed_over.links/in the way");
    QProcess second;
    Start(second, {"tessro://mark?lat=50.5&lon=-1.25&name=Unkept"});
    std::string errors;
    for (int i = 0; i < 600 && errors.find("could not be kept") == std::string::npos; ++i) {
        second.waitForReadyRead(50);
        errors += second.readAllStandardError().toStdString();
    }
    EXPECT_NE(errors.find("could not be handed to it: the running instance refused them: they could "
                          "not be kept in " +
                          data + "/handed_over.links"),
              std::string::npos)
        << errors;
    ::kill(pid_t(second.processId()), SIGTERM);
    second.waitForFinished(10000);
    EXPECT_EQ(End(holder), 0);
    EXPECT_FALSE(Saved("Unkept"));
}

TEST(SingleInstance, TheDesktopFilesInstallAndValidate)
{
    const QString cmake = QStandardPaths::findExecutable("cmake");
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    if (cmake.isEmpty() || validate.isEmpty())
        GTEST_SKIP() << "cmake or desktop-file-validate is not installed";
    const std::string prefix = tessatest::MakeScratchDir("desktopinstall");
    QProcess install;
    install.start(cmake, {"--install", TESSA_BUILD_DIR, "--prefix", QString::fromStdString(prefix),
                          "--component", "desktop"});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    const std::string desktop = prefix + "/share/applications/tessaroute.desktop";
    const std::string mime = tessatest::ReadWholeFile(prefix + "/share/mime/packages/tessaroute.xml");
    EXPECT_NE(tessatest::ReadWholeFile(desktop).find("Exec=tessaroute %U"), std::string::npos);
    for (const char* glob : {"*.rlt", "*.rl3", "*.tspkg", "*.dvtf"})
        EXPECT_NE(mime.find(glob), std::string::npos) << glob;
    QProcess check;
    check.start(validate, {QString::fromStdString(desktop)});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    fs::remove_all(prefix);
}
