// Desktop notifications over D-Bus, against a private bus daemon with a
// recording notification server on it. Skipped where no bus daemon exists.
#include "foundation/notify/DesktopNotifier_qt.h"
#include "foundation/notify/StatusLine.h"
#include "packagewriter/JobTestSupport.h"
#include "packagewriter/PackageWriter.h"
#include "support/RecordingNotifier.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// Answers like a notification server and records every call.
class FakeServer : public QDBusVirtualObject
{
public:
    // One record per handled method call; only the fields for that member are filled in.
    struct Call
    {
        QString member;
        // The second Notify argument: the id of the notification to replace, or 0 for a new one.
        uint replaces = 0;
        uint closed = 0;
        QString title, body;
        QVariantMap hints;
        int timeout = -1;
    };
    std::vector<Call> calls;
    // New notifications get 100, 101, 102 in order, which the ids expected in the tests rely on.
    uint nextId = 100;
    std::mutex mutex; // for a server on a thread of its own

    // No introspection data; the fake answers by member name alone.
    QString introspect(const QString&) const override { return QString(); }
    // Returns false for any other member or argument count, and records only the calls it
    // answered.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        Call call;
        call.member = message.member();
        const QList<QVariant> args = message.arguments();
        if (call.member == "GetCapabilities") {
            connection.send(message.createReply(QStringList{"body", "sound"}));
        } else if (call.member == "Notify" && args.size() == 8) {
            call.replaces = args[1].toUInt();
            call.title = args[3].toString();
            call.body = args[4].toString();
            call.hints = qdbus_cast<QVariantMap>(args[6]);
            call.timeout = args[7].toInt();
            // A replacement keeps its id; for example, Notify with replaces 100 is answered with
            // 100, and nextId does not move.
            uint id = call.replaces ? call.replaces : nextId++;
            connection.send(message.createReply(id));
        } else if (call.member == "CloseNotification" && args.size() == 1) {
            call.closed = args[0].toUInt();
            connection.send(message.createReply());
        } else {
            return false;
        }
        // Locked only around the append, because the fixture reads calls from the test thread
        // while this may run on the server's thread.
        const std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        return true;
    }
    // Sends NotificationClosed with reason 2, the freedesktop code for dismissed by the user.
    void EmitClosed(const QDBusConnection& connection, uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "NotificationClosed");
        signal << id << uint(2);
        connection.send(signal);
    }
};

// Bus replies only arrive while Qt events are processed, so the tests pump in 20 ms slices. After
// 10 s it gives up and returns false, so the calling ASSERT fails instead of hanging.
bool PumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

using tessatest::PathExists;
using tessatest::ReadWholeFile;
using tessatest::WriteWholeFile;

// A process id above any the kernel gives: a run that is gone.
const std::string kGoneList = "notifications-2147483647";

// Each test gets a private session bus. The server connection owns org.freedesktop.Notifications
// with the fake at the standard path, and the client connection is what the notifier uses. Lists
// of shown notifications go to a temporary folder.
class DesktopNotifier : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            GTEST_SKIP() << "no dbus-daemon on this machine";
        process.start(daemon, {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(process.waitForStarted(5000));
        // Waits for the address line, or stops waiting if the daemon exits, so a daemon that fails
        // does not block SetUp.
        ASSERT_TRUE(PumpUntil([&] { return process.canReadLine() || process.state() != QProcess::Running; }));
        address = QString::fromUtf8(process.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        server =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "notify-test-server"));
        ASSERT_TRUE(server->isConnected());
        ASSERT_TRUE(server->registerService("org.freedesktop.Notifications"));
        ASSERT_TRUE(server->registerVirtualObject("/org/freedesktop/Notifications", &fake));
        client =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "notify-test-client"));
        ASSERT_TRUE(client->isConnected());
        ASSERT_TRUE(stateDir.isValid());
    }
    void TearDown() override
    {
        // The notifier is built on *client, so it is destroyed before that connection goes away.
        notifier.reset();
        if (client)
            QDBusConnection::disconnectFromBus("notify-test-client");
        if (server) {
            // The fake is unregistered before its connection closes.
            server->unregisterObject("/org/freedesktop/Notifications");
            QDBusConnection::disconnectFromBus("notify-test-server");
        }
        client.reset();
        server.reset();
        if (process.state() == QProcess::Running) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
    // Counts recorded calls of one member, under the fake's lock.
    size_t Count(const QString& member)
    {
        const std::lock_guard<std::mutex> lock(fake.mutex);
        size_t n = 0;
        for (const auto& c : fake.calls)
            n += c.member == member;
        return n;
    }

    // Ids passed to CloseNotification, in the order the server received them.
    std::vector<uint> Closed()
    {
        const std::lock_guard<std::mutex> lock(fake.mutex);
        std::vector<uint> ids;
        for (const auto& c : fake.calls)
            if (c.member == "CloseNotification")
                ids.push_back(c.closed);
        return ids;
    }
    // The folder of the lists of shown notifications (the runtime folder's).
    std::string Folder() const { return stateDir.path().toStdString(); }
    // The list of the running process: "notifications-" followed by its process id.
    std::string OwnList() const { return Folder() + "/notifications-" + std::to_string(getpid()); }
    // The server connection's unique bus name, which the list stores in front of each id.
    std::string Server() const { return server->baseService().toStdString(); }

    QProcess process;
    QString address;
    QTemporaryDir stateDir;
    FakeServer fake;
    std::unique_ptr<QDBusConnection> server, client;
    std::unique_ptr<CDesktopNotifier_qt> notifier;
};

} // namespace

// The second "ff" post comes before the first has an id. It is held until the reply arrives and
// then sent with replaces 100. The "10" post is not held, so it may reach the server before or
// after that replacement.
TEST_F(DesktopNotifier, SameIdentifierReplacesEvenBeforeTheServerAnswered)
{
    notifier = std::make_unique<CDesktopNotifier_qt>(*client, Folder());
    // The second post comes before the first answer: it must still replace.
    notifier->Deliver({"ff", "Anchor alarm", "Drifted 40 m"});
    notifier->Deliver({"ff", "Anchor alarm", "Drifted 60 m"});
    notifier->Deliver({"10", "AIS <Ship & Co>", "CPA"});
    ASSERT_TRUE(PumpUntil([&] { return Count("Notify") == 3 && notifier->WaitingCount() == 0; }));

    std::vector<FakeServer::Call> notifies;
    for (const auto& c : fake.calls)
        if (c.member == "Notify")
            notifies.push_back(c);
    ASSERT_EQ(notifies.size(), 3u);
    EXPECT_EQ(notifies[0].replaces, 0u);
    EXPECT_EQ(notifies[0].body, "Drifted 40 m");
    // The application plays the sound: the server must not play one too.
    EXPECT_FALSE(notifies[0].hints.contains("sound-name"));
    // The hints ask the server to stay silent, and set urgency 2 (critical). Timeout 0 means the
    // notification never expires.
    EXPECT_EQ(notifies[0].hints.value("suppress-sound").toBool(), true);
    EXPECT_EQ(notifies[0].hints.value("urgency").toUInt(), 2u);
    EXPECT_EQ(notifies[0].timeout, 0);
    // Notify for "10" went out at once; the replacement of "ff" after its answer.
    const FakeServer::Call& replacement = notifies[2].body == "Drifted 60 m" ? notifies[2] : notifies[1];
    EXPECT_EQ(replacement.body, "Drifted 60 m");
    EXPECT_EQ(replacement.replaces, 100u);
    // Two identifiers are tracked: "ff" and "10".
    EXPECT_EQ(notifier->TrackedCount(), 2u);
}

// "ee" is removed before its reply. Its close goes out once id 101 arrives. An unknown identifier
// sends no close; removing "ff" closes 100.
TEST_F(DesktopNotifier, RemoveClosesTheServersNotificationOnlyForItsIdentifier)
{
    notifier = std::make_unique<CDesktopNotifier_qt>(*client, Folder());
    notifier->Deliver({"ff", "A", "a"});
    ASSERT_TRUE(PumpUntil([&] { return Count("Notify") == 1 && notifier->WaitingCount() == 0; }));
    notifier->Deliver({"ee", "B", "b"});
    // Withdrawn before its answer came: closed as soon as the id is known.
    notifier->RemoveDelivered("ee");
    ASSERT_TRUE(PumpUntil([&] { return Count("CloseNotification") == 1; }));
    EXPECT_EQ(fake.calls.back().closed, 101u);
    EXPECT_EQ(notifier->TrackedCount(), 1u);

    notifier->RemoveDelivered("unknown");
    notifier->RemoveDelivered("ff");
    ASSERT_TRUE(PumpUntil([&] { return Count("CloseNotification") == 2; }));
    EXPECT_EQ(fake.calls.back().closed, 100u);
    EXPECT_EQ(notifier->TrackedCount(), 0u);
}

// After the server reports 100 as dismissed, the notifier drops "ff" … the identifier "1" from
// tracking, so the next post with "1" is sent as new, with replaces 0.
TEST_F(DesktopNotifier, DismissedByTheUserMeansTheNextPostIsNew)
{
    notifier = std::make_unique<CDesktopNotifier_qt>(*client, Folder());
    notifier->Deliver({"1", "A", "a"});
    ASSERT_TRUE(PumpUntil([&] { return Count("Notify") == 1 && notifier->WaitingCount() == 0; }));
    fake.EmitClosed(*server, 100);
    ASSERT_TRUE(PumpUntil([&] { return notifier->TrackedCount() == 0; }));
    notifier->Deliver({"1", "A", "again"});
    ASSERT_TRUE(PumpUntil([&] { return Count("Notify") == 2; }));
    EXPECT_EQ(fake.calls.back().replaces, 0u);
}

// The fake answers on its own thread because RemoveAllDelivered blocks the test thread until every
// close is sent, including the close for "ee", whose id was still pending.
TEST_F(DesktopNotifier, AtTheEndEveryNotificationIsClosedBeforeTheCallReturns)
{
    // The server answers from a thread of its own while the application's waits.
    const char* const path = "/org/freedesktop/Notifications";
    QThread serverThread;
    // Unregistered before the move and registered again after the thread starts.
    server->unregisterObject(path);
    fake.moveToThread(&serverThread);
    serverThread.start();
    ASSERT_TRUE(server->registerVirtualObject(path, &fake));

    notifier = std::make_unique<CDesktopNotifier_qt>(*client, Folder());
    notifier->Deliver({"ff", "A", "a"});
    ASSERT_TRUE(PumpUntil([&] { return Count("Notify") == 1 && notifier->WaitingCount() == 0; }));
    // After one post the list holds one line: the server's name and id 100.
    EXPECT_EQ(ReadWholeFile(OwnList()), Server() + " 100\n");
    notifier->Deliver({"ee", "B", "b"}); // its answer is still on its way
    notifier->RemoveAllDelivered();
    EXPECT_EQ(notifier->TrackedCount(), 0u);
    EXPECT_EQ(Count("CloseNotification"), 2u);
    // A clean end leaves nothing for the next start to close.
    EXPECT_FALSE(PathExists(OwnList()));

    server->unregisterObject(path);
    QThread* mainThread = QThread::currentThread();
    // A QObject can only be moved from its current thread. The blocking call makes sure the move
    // back is done before that thread quits.
    QMetaObject::invokeMethod(
        &fake, [&] { fake.moveToThread(mainThread); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
}

// The list keeps only ids still shown: after 101 is withdrawn it holds 102 and 100. The next start
// closes what a dead run's list holds and leaves the list of a live process alone.
TEST_F(DesktopNotifier, AKilledRunsAlarmsAreClosedAtTheNextStartAndNoOtherRunsAre)
{
    notifier = std::make_unique<CDesktopNotifier_qt>(*client, Folder());
    for (const char* id : {"ff", "ee", "dd"})
        notifier->Deliver({id, "Anchor alarm", "Drifted"});
    ASSERT_TRUE(PumpUntil([&] { return Count("Notify") == 3 && notifier->WaitingCount() == 0; }));
    notifier->RemoveDelivered("ee");
    const std::string s = Server();
    EXPECT_EQ(ReadWholeFile(OwnList()), s + " 102\n" + s + " 100\n");

    // Killed: nothing withdrawn, the list stays under the id of a process that is gone.
    notifier.reset();
    // Simulates a killed run: the list stays behind under a process id that no longer exists.
    ASSERT_EQ(std::rename(OwnList().c_str(), (Folder() + "/" + kGoneList).c_str()), 0);
    // A copy still running (with another data folder) keeps its alarms.
    const std::string running = Folder() + "/notifications-" + std::to_string(getppid());
    WriteWholeFile(running, s + " 500\n");

    notifier = std::make_unique<CDesktopNotifier_qt>(*client, Folder());
    // 101 was closed earlier by RemoveDelivered; 102 and 100 come from the dead run's list. Each
    // start asks GetCapabilities once, so two starts mean two calls.
    ASSERT_TRUE(PumpUntil([&] { return Closed().size() == 3 && Count("GetCapabilities") == 2; }));
    EXPECT_EQ(Closed(), (std::vector<uint>{101, 102, 100}));
    EXPECT_FALSE(PathExists(Folder() + "/" + kGoneList));
    EXPECT_TRUE(PathExists(running));

    // An earlier process with this one's id is gone too.
    notifier->Deliver({"aa", "AIS collision alert", "CPA 40 m"});
    ASSERT_TRUE(PumpUntil([&] { return Count("Notify") == 4 && notifier->WaitingCount() == 0; }));
    EXPECT_EQ(ReadWholeFile(OwnList()), s + " 103\n");
    notifier.reset();
    // The new notifier runs in the same process, but the list under this process id came from the
    // earlier notifier; it is treated as left over, so 103 is closed and the file removed.
    notifier = std::make_unique<CDesktopNotifier_qt>(*client, Folder());
    ASSERT_TRUE(PumpUntil([&] { return Closed().size() == 4 && Count("GetCapabilities") == 3; }));
    EXPECT_EQ(Closed().back(), 103u);
    EXPECT_FALSE(PathExists(OwnList()));
    EXPECT_TRUE(PathExists(running));
}

// Only a well-formed list of the current server's ids leads to closes. Malformed lists are removed
// without closing anything, names not of the expected form stay, and a link is removed without
// touching its target.
TEST_F(DesktopNotifier, LeftOverListsThatAreNoListsCloseNothing)
{
    const std::string s = Server();
    std::string huge;
    // Grows the list past 64 KiB.
    while (huge.size() <= 64 * 1024)
        huge += s + " 7\n";
    QTemporaryDir outside;
    const std::string target = outside.path().toStdString() + "/list";
    WriteWholeFile(target, s + " 7\n");
    struct Row
    {
        const char* what;
        std::string name, text; // a text "->" makes a link to `target`
        std::vector<uint> closed;
        bool stays = false;
    };
    const Row rows[] = {
        {"a gone run's list", kGoneList, s + " 7\n" + s + " 8\n", {7, 8}},
        {"an empty list", kGoneList, "", {}},
        {"a server that is gone: its ids may be another's now", kGoneList, ":1.9999 7\n", {}},
        {"id 0", kGoneList, s + " 0\n", {}},
        {"a negative id", kGoneList, s + " -5\n", {}},
        {"an id above 32 bits", kGoneList, s + " 4294967296\n", {}},
        {"an id as we never write one", kGoneList, s + " 07\n", {}},
        {"a cut line", kGoneList, s + " 7\n" + s + " 8", {}},
        {"one bad line refuses the whole list", kGoneList, s + " 7\nclose everything\n", {}},
        {"a well-known name in place of the server's own",
         kGoneList,
         "org.freedesktop.Notifications 7\n",
         {}},
        {"more than a list can hold", kGoneList, huge, {}},
        {"a link is removed, never followed", kGoneList, "->", {}},
        {"a copy the writer left is removed unread",
         "." + kGoneList + ".tessa-tmp-ab12cd34ef56",
         s + " 7\n",
         {}},
        {"a name of the writer's old form stays", kGoneList + ".tmp-Ab12Cd", s + " 7\n", {}, true},
        {"names not of our form stay", "notifications-12x", s + " 7\n", {}, true},
        {"", "notes", s + " 7\n", {}, true},
    };
    // The number of notifier starts so far, which equals the expected GetCapabilities count, since
    // each start sends it once after its closes.
    size_t started = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what + (" (" + row.name + ")"));
        const std::string path = Folder() + "/" + row.name;
        // The row text "->" means the entry is a symbolic link to target, not a file.
        if (row.text == "->")
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        else
            WriteWholeFile(path, row.text);
        const size_t before = Closed().size();
        notifier = std::make_unique<CDesktopNotifier_qt>(*client, Folder());
        // What it closes is sent before it asks the server what it can do.
        ASSERT_TRUE(PumpUntil([&] { return Count("GetCapabilities") == started + 1; }));
        ++started;
        const std::vector<uint> closed = Closed();
        // Compares only the closes sent by this start.
        EXPECT_EQ(std::vector<uint>(closed.begin() + long(before), closed.end()), row.closed);
        EXPECT_EQ(PathExists(path), row.stays);
        // Removes whatever remains, so the next row starts with an empty folder.
        std::remove(path.c_str());
    }
    EXPECT_EQ(ReadWholeFile(target), s + " 7\n");
}

// Lists are kept only in "tessaroute" under an absolute XDG_RUNTIME_DIR of mode 0700; a trailing
// slash gives the same path. Otherwise the folder is empty. The variable is restored afterwards.
TEST(DesktopNotifierNoBus, ListsAreKeptOnlyInARuntimeFolderThatIsTheUsersAlone)
{
    const char* before = getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    QTemporaryDir dir;
    const std::string runtime = dir.path().toStdString();
    // (folder, its mode, the folder of the lists)
    const std::tuple<std::string, mode_t, std::string> rows[] = {
        {runtime, 0700, runtime + "/tessaroute"},
        {runtime + "/", 0700, runtime + "/tessaroute"},
        {runtime, 0755, ""}, // others could plant a list
        {"relative", 0700, ""},
        {"", 0700, ""},
    };
    for (const auto& [folder, mode, lists] : rows) {
        // The mode is set on the temporary folder even in rows that name another path; those rows
        // fail on the path alone.
        chmod(runtime.c_str(), mode);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        EXPECT_EQ(ShownNotificationsFolder(), lists) << folder << " " << mode;
    }
    if (saved)
        setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// A connection name that was never opened gives no bus. Nothing is sent or tracked and the
// leftover list stays, but posting through the global functions still plays the alarm sound.
TEST(DesktopNotifierNoBus, WithoutABusNothingIsSentOrKeptButTheAlarmIsHeard)
{
    // A killed run's list waits for a start with a bus.
    QTemporaryDir folder;
    const std::string left = folder.path().toStdString() + "/" + kGoneList;
    WriteWholeFile(left, ":1.5 7\n");
    CDesktopNotifier_qt notifier(QDBusConnection("no-such-connection"), folder.path().toStdString());
    EXPECT_TRUE(PathExists(left));
    EXPECT_FALSE(notifier.HasBus());
    notifier.Deliver({"ff", "A", "a"});
    notifier.RemoveDelivered("ff");
    EXPECT_EQ(notifier.TrackedCount(), 0u);

    tessatest::RecordingAlarmSound sound;
    // Both globals are swapped in and the earlier ones put back, so later tests see the previous
    // notifier and sound.
    IUserNotifier* notifierBefore = SetUserNotifier(&notifier);
    IAlarmSound* soundBefore = SetAlarmSound(&sound);
    PostUserNotification(0xff, "AIS collision alert, Class A", "Unknown name, CPA 40 m, 3 min");
    RemoveUserNotification(0xff);
    SetAlarmSound(soundBefore);
    SetUserNotifier(notifierBefore);
    EXPECT_EQ(sound.played, std::vector<std::string>{kAlarmSoundName});
    EXPECT_EQ(notifier.TrackedCount(), 0u);
}
