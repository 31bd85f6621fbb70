/*
 * Keeps one running instance per data folder: a later start hands its links and files to the
 * instance already listening, over a Unix socket in a folder only this user can enter.
 * SocketPathFor derives the socket path from a hash of the data folder. HandOver splits the
 * arguments into framed messages and sends each through HandOverMessage, which waits for a
 * one-byte acknowledgement or a refusal followed by a reason. Listen takes over the socket path,
 * removing one whose owner has ended; Accept then decodes each connection and passes complete
 * argument lists to the receiver before answering. A receiver must be set before Listen, and
 * gListening lets ServeListening take pending connections outside the event loop.
 */
#include "app/shell/SingleInstance.h"

#include "app/shell/InstanceFrames.h"
#include "app/shell/LinkCommand.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A folder only this user can enter: ours, not a link, mode 0700.
bool IsPrivateFolder(const std::string& path)
{
    // lstat does not follow links, so a link to a folder fails S_ISDIR; the folder must belong to
    // the current user and have no group or other permission bits.
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

std::string PrivateTempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path; an unset, empty or relative value falls
    // back to /tmp.
    std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
    const std::string folder = base + "/tessaroute-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // The result of mkdir is not checked, because the folder may already exist; this check
    // decides, and an empty string means there is no private folder.
    return IsPrivateFolder(folder) ? folder : std::string();
}

bool FitsSocketAddress(const std::string& path)
{
    // sun_path must also hold the terminating NUL, hence the strict comparison: with the 108-byte
    // sun_path of Linux, a path of 107 bytes fits and one of 108 does not.
    return path.size() < sizeof(sockaddr_un{}.sun_path);
}

// Whether some process accepts connections on the socket at `path`.
bool SomeoneListens(const std::string& path)
{
    // A path too long to address cannot be connected to, so nobody is taken to listen on it.
    if (!FitsSocketAddress(path))
        return false;
    // Non-blocking, so connect never waits for the listener to accept.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Copies the terminating NUL too; the check above guarantees it fits.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A full backlog (EAGAIN) is somebody listening, too.
    const bool listening =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    ::close(fd);
    // A refusal or a missing socket reads as false, which Listen treats as a socket left behind
    // and removes.
    return listening;
}

// What follows a refusal, up to the end of the connection: one line of
// printable text at most kMaxReasonBytes long ("" from an older instance).
std::string RefusalReason(QLocalSocket& socket, const QDeadlineTimer& answerBy)
{
    std::string text;
    while (text.size() < CSingleInstance::kMaxReasonBytes) {
        // Bytes already buffered are read even after the peer has closed; otherwise reading stops
        // when the connection is gone, the deadline has passed or nothing arrives in the time
        // left.
        if (socket.bytesAvailable() == 0 &&
            (socket.state() != QLocalSocket::ConnectedState || answerBy.hasExpired() ||
             !socket.waitForReadyRead(int(answerBy.remainingTime()))))
            break;
        // Asking for no more than the room left keeps the text within kMaxReasonBytes.
        text += socket.read(qint64(CSingleInstance::kMaxReasonBytes - text.size())).toStdString();
    }
    std::string line;
    for (char c : text)
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    return line;
}

} // namespace

// An empty path, as SocketPathFor returns when there is no private folder, makes HandOver and
// Listen fail.
CSingleInstance::CSingleInstance(std::string socketPath) : m_path(std::move(socketPath)) {}

namespace {
// The instance that listens in this process, for ServeListening.
CSingleInstance* gListening = nullptr;
} // namespace

CSingleInstance::~CSingleInstance()
{
    // Cleared only when this is the listening instance, so ServeListening never reaches a
    // destroyed one.
    if (gListening == this)
        gListening = nullptr;
}

void CSingleInstance::ServeListening()
{
    // Does nothing when no instance of this process listens.
    if (gListening)
        gListening->ServePending();
}

std::string CSingleInstance::SocketPathFor(const std::string& dataFolder)
{
    // The same folder string always gives the same socket name: the first 16 hex digits of its
    // SHA-256.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha256).toHex();
    const std::string name = "/tessaroute-" + digest.left(16).toStdString() + ".sock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder is preferred when private and short enough; then the private temporary
    // folder; an empty result when neither works.
    if (runtime && IsPrivateFolder(runtime) && FitsSocketAddress(runtime + name))
        return runtime + name;
    const std::string folder = PrivateTempFolder();
    if (!folder.empty() && FitsSocketAddress(folder + name))
        return folder + name;
    return {};
}

std::vector<std::string> CSingleInstance::AbsoluteArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> out;
    for (const std::string& argument : arguments) {
        // Empty, absolute and URL arguments pass unchanged; relative paths are resolved against
        // this process's working directory, which the running instance may not share.
        if (argument.empty() || argument[0] == '/' || HasURLScheme(argument))
            out.push_back(argument);
        else
            out.push_back(QFileInfo(QString::fromStdString(argument)).absoluteFilePath().toStdString());
    }
    return out;
}

bool CSingleInstance::IsListening() const
{
    return m_server && m_server->isListening();
}

void CSingleInstance::DelayForTesting()
{
    // Sleeps only on the first call; later calls find the delay at zero.
    if (m_delayMs > 0)
        QThread::msleep(unsigned(m_delayMs));
    m_delayMs = 0;
}

CSingleInstance::Outcome CSingleInstance::HandOver(const std::vector<std::string>& arguments,
                                                   int waitMilliseconds, std::string& reason)
{
    if (m_path.empty()) {
        reason = "there is no private folder for the hand-over socket";
        return Outcome::Failed;
    }
    DelayForTesting();
    // Arguments too long for one frame are held back here and reported only after the others have
    // been sent.
    std::vector<std::string> sendable;
    for (const std::string& argument : arguments)
        if (argument.size() <= CInstanceFrameDecoder::kMaxFrameBytes)
            sendable.push_back(argument);
    // One deadline for connecting covers every message; each gets the time left, never below zero.
    const QDeadlineTimer connectBy(waitMilliseconds);
    size_t sent = 0;
    for (const std::vector<std::string>& part : CInstanceFrameDecoder::InMessages(sendable)) {
        const Outcome outcome =
            HandOverMessage(part, int(std::max<qint64>(connectBy.remainingTime(), 0)), reason);
        if (outcome != Outcome::HandedOver) {
            // With nothing sent yet the outcome passes through, so a NoListener still lets the
            // caller decide what to do next.
            if (sent == 0)
                return outcome;
            // The running instance opens those it took: this start must not open them again.
            reason = std::to_string(sent) + " of " + std::to_string(arguments.size()) +
                     " links and files were handed over, the others not: " + reason;
            return Outcome::Failed;
        }
        // Counts arguments, not messages, for the partial hand-over reason.
        sent += part.size();
    }
    // For example, with five arguments of which one is too long, four are handed over and the
    // result is Failed with "1 of 5 links and files are longer than … bytes and were left out".
    if (sendable.size() < arguments.size()) {
        reason = std::to_string(arguments.size() - sendable.size()) + " of " +
                 std::to_string(arguments.size()) + " links and files are longer than " +
                 std::to_string(CInstanceFrameDecoder::kMaxFrameBytes) + " bytes and were left out";
        return Outcome::Failed;
    }
    return Outcome::HandedOver;
}

CSingleInstance::Outcome CSingleInstance::HandOverMessage(const std::vector<std::string>& arguments,
                                                          int waitMilliseconds, std::string& reason)
{
    const QString name = QString::fromStdString(m_path);
    const QDeadlineTimer connectBy(waitMilliseconds);
    QLocalSocket socket;
    // Each attempt waits up to kAcknowledgeMilliseconds; a refused or missing socket is retried
    // every 50 ms until connectBy expires, while any other error fails at once.
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(kAcknowledgeMilliseconds))
            break;
        const QLocalSocket::LocalSocketError error = socket.error();
        if (error != QLocalSocket::ConnectionRefusedError && error != QLocalSocket::ServerNotFoundError) {
            reason = m_path + ": " + socket.errorString().toStdString();
            return Outcome::Failed;
        }
        if (connectBy.hasExpired()) {
            reason = "nothing answers on " + m_path;
            // NoListener is reported only once the deadline has passed with nobody accepting.
            return Outcome::NoListener;
        }
        // The holder of the lock may still be on its way to listening.
        socket.abort();
        QThread::msleep(50);
    }
    // The whole message is queued at once; the loop below pushes it out and then waits for the
    // one-byte answer, all within kHandOverMilliseconds.
    const std::string message = CInstanceFrameDecoder::Encode(arguments);
    socket.write(message.data(), qint64(message.size()));
    const QDeadlineTimer answerBy(kHandOverMilliseconds);
    while (!answerBy.hasExpired()) {
        // Writing comes first; only once every byte is out does the loop wait for the answer,
        // giving up when nothing arrives in the time left.
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(answerBy.remainingTime()));
        else if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(answerBy.remainingTime())))
            break;
        char answer = 0;
        if (socket.bytesAvailable() > 0 && socket.read(&answer, 1) == 1) {
            if (answer == CInstanceFrameDecoder::kAcknowledge)
                return Outcome::HandedOver;
            // An older instance refuses only when too many wait, and says no more.
            const std::string why =
                answer == CInstanceFrameDecoder::kRefuse ? RefusalReason(socket, answerBy) : std::string();
            // A refusal with a reason, a refusal without one, and any other byte each get their
            // own message.
            reason = !why.empty() ? "the running instance refused them: " + why
                     : answer == CInstanceFrameDecoder::kRefuse
                         ? "the running instance has too many links and files waiting to open"
                         : "the running instance refused it";
            return Outcome::Failed;
        }
        // The instance closed the connection before answering.
        if (socket.state() != QLocalSocket::ConnectedState)
            break;
    }
    // The seconds are whole: the milliseconds divided by 1000 and rounded down.
    reason = socket.state() == QLocalSocket::ConnectedState
                 ? "the running instance did not answer within " +
                       std::to_string(kHandOverMilliseconds / 1000) + " s"
                 : "the running instance closed the connection without an answer";
    return Outcome::Failed;
}

bool CSingleInstance::Listen(std::string& reason)
{
    if (m_path.empty()) {
        reason = "there is no private folder for the hand-over socket";
        return false;
    }
    // Nothing may be acknowledged before there is somewhere to deliver it.
    if (!m_receiver) {
        reason = "nothing takes what is handed over";
        return false;
    }
    DelayForTesting();
    struct stat st;
    // lstat, so a link at the path also counts as something in the way.
    if (::lstat(m_path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            reason = m_path + " is in the way and is not a socket";
            return false;
        }
        // A socket that another live process listens on is left alone; one nobody answers on is
        // removed so listen can bind to the path.
        if (SomeoneListens(m_path)) {
            reason = "another program listens on " + m_path;
            return false;
        }
        // Left by a process that ended without removing it.
        ::unlink(m_path.c_str());
    }
    m_server = std::make_unique<QLocalServer>();
    // Only the same user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(QString::fromStdString(m_path))) {
        reason = m_path + ": " + m_server->errorString().toStdString();
        // Dropping the server keeps IsListening false and makes ServePending do nothing.
        m_server.reset();
        return false;
    }
    // The lambda's context is the server, so the connection ends with it.
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] { Accept(); });
    // Recorded only after listening succeeded.
    gListening = this;
    return true;
}

void CSingleInstance::ServePending()
{
    if (!m_server)
        return;
    // Each connection waiting is taken through newConnection, as from the
    // event loop; at most as many as may hand over at once.
    bool none = false;
    // A zero timeout never blocks; `none` turns true when no connection waits, and the loop runs
    // at most kMaxConnections + 1 times.
    for (int i = 0; i <= kMaxConnections && !none; ++i)
        m_server->waitForNewConnection(0, &none);
    // What the senders wrote reaches readyRead, which answers them.
    for (QLocalSocket* socket : m_server->findChildren<QLocalSocket*>())
        if (socket->state() == QLocalSocket::ConnectedState)
            socket->waitForReadyRead(0);
}

void CSingleInstance::Accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The count falls whenever a socket is destroyed, whatever ended it, including ones
        // aborted just below for exceeding the limit.
        QObject::connect(socket, &QObject::destroyed, m_server.get(), [this] { --m_connections; });
        ++m_connections;
        if (m_connections > kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // One decoder per connection, shared with that connection's readyRead handler.
        auto decoder = std::make_shared<CInstanceFrameDecoder>();
        // A sender that stalls is dropped; the main thread never waits for it.
        QTimer::singleShot(kAcknowledgeMilliseconds, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, decoder] {
            // Once the message is complete or refused, anything more the sender writes is
            // discarded.
            if (decoder->Current() != CInstanceFrameDecoder::State::More) {
                socket->readAll();
                return;
            }
            // Only what has arrived is read; the decoder refuses a bad size at once.
            auto state = decoder->Current();
            while (state == CInstanceFrameDecoder::State::More && socket->bytesAvailable() > 0) {
                // Reads in chunks of at most one frame.
                const QByteArray bytes = socket->read(qint64(CInstanceFrameDecoder::kMaxFrameBytes));
                state = decoder->Feed(bytes.constData(), size_t(bytes.size()));
            }
            if (state == CInstanceFrameDecoder::State::Bad) {
                std::fprintf(stderr, "Refused a hand-over that was not well formed\n");
                socket->abort();
                socket->deleteLater();
                return;
            }
            // Still More: waits for the next readyRead.
            if (state != CInstanceFrameDecoder::State::Done)
                return;
            // Taken (and kept) before the sender hears so; the commands run
            // later from the event loop, not inside the socket's signal.
            std::string why;
            // Without a receiver the hand-over is refused.
            const bool taken = m_receiver && m_receiver(decoder->Arguments(), why);
            // One byte answers; a refusal adds the reason, cut to kMaxReasonBytes, the limit
            // RefusalReason reads on the sending side.
            socket->write(taken ? &CInstanceFrameDecoder::kAcknowledge : &CInstanceFrameDecoder::kRefuse, 1);
            if (!taken)
                socket->write(why.data(), qint64(std::min(why.size(), kMaxReasonBytes)));
            socket->flush();
            // Disconnecting emits disconnected, which schedules the socket's deletion and lowers
            // the connection count.
            socket->disconnectFromServer();
        });
    }
}
