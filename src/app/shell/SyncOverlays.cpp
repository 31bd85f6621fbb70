/*
 * Sends the user's overlay changes to the chart server and applies its answer, one synchronisation
 * at a time. SyncOverlays checks the server and sign-in. SyncSignedIn builds a request from the
 * mark and track stores and writes it, owner-only, into a private folder. A progress job posts
 * that file while the main thread waits on a callback; the callback then applies the reply or
 * reports the failure. The file named for the user records when the last applied sync began, and
 * that time is sent as the starting point of the next request.
 */
#include "app/shell/SyncOverlays.h"

#include "app/dialogs/Account.h"
#include "foundation/AtomicFile.h"
#include "foundation/dialogs/DialogCallback.h"
#include "foundation/dialogs/MessageBox.h"
#include "foundation/dialogs/UIViewControllerWithDialog.h"
#include "foundation/dialogs/global_dialog_window.h"
#include "foundation/events/Heartbeat.h"
#include "foundation/jobs/ProgressJobs.h"
#include "foundation/objectfile/Serializable.h"
#include "foundation/platform/PlatformFolders.h"
#include "foundation/util/Files.h"
#include "foundation/util/Folders.h"
#include "foundation/util/StringUtil.h"
#include "foundation/web/ChartServer.h"
#include "foundation/web/WebBinaryCGI.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/SaveAllData.h"
#include "overlays/model/TrackManager.h"
#include "overlays/store/OverlaySync.h"

#include <QWidget>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A stored sync time may lie at most this far ahead of the current clock and still be believed.
constexpr double kFutureSlackSeconds = 60.0;
// A reply holds at most three lists of a million objects; more is not one of ours.
constexpr int64_t kMaxReplyBytes = 1000000000;

// One synchronisation at a time: a second one would share the request file.
bool gSyncRunning = false;

// What the job leaves for the main thread; read only after the job ended.
struct CPostOutcome
{
    // Set by the job only; false also covers a cancelled post.
    bool posted = false;
    std::string error;
};

bool ContinueUnlessCancelled(void* arg)
{
    // Progress callback for the post: false once the dialog's cancel was pressed, which stops the
    // transfer.
    return !static_cast<CProgressDialogData*>(arg)->IsCancelled();
}

void ShowSyncFailed(QWidget* parent, const std::string& text)
{
    MessageBox(parent, nullptr, "Sync Failed", text, {{"OK", nullptr}});
}

// The folder, made private to the user (it holds the access key while a request lies there).
std::string SyncFolder()
{
    // A link in the folder's place would carry the request (and the key in
    // it) wherever it points, and be made private there: the link goes (not
    // what it points to), and a folder of our own is made.
    const std::string path = GetPlatformDataFolder() + "/" + kSyncFolder;
    // lstat, not stat, so a link is seen as a link rather than as what it points to. If the link
    // cannot be removed, no folder is used at all.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) != 0)
        return std::string();
    const std::string folder = GetApplicationSupportFolder(kSyncFolder);
    // O_NOFOLLOW and O_DIRECTORY make the open fail if a link or a non-folder took the folder's
    // place since the check, so fchmod changes only the folder actually opened.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    ::fchmod(fd, 0700);
    ::close(fd);
    return folder;
}

// Reads at most 64 bytes; a missing or unreadable file gives 0, as does anything ParseSyncTime
// rejects.
double ReadSyncTime(const std::string& path, double now)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileToBuffer(path, bytes, 64))
        return 0;
    return ParseSyncTime(bytes.data(), bytes.size(), now);
}

// Writes either the serial stream or the raw bytes through an atomic writer. The mode is set to
// 0600 before any content is written, so the key is never in a file others can read. The writer's
// own error text is preferred over errno.
bool WritePrivateFile(const std::string& path, const CSerialStream* stream, const void* bytes, size_t size,
                      std::string* error = nullptr)
{
    CAtomicFileWriter writer;
    bool ok = writer.Open(path) && ::fchmod(writer.Descriptor(), 0600) == 0;
    ok = ok && (stream ? stream->WriteOutputTo(writer) : writer.Write(bytes, size)) && writer.Commit();
    if (!ok && error)
        *error = writer.Error().empty() ? std::string(std::strerror(errno)) : writer.Error();
    return ok;
}

// The reply step: the request file holds the server's answer now.
void ApplyReplyFile(QWidget* parent, const std::string& requestPath, const std::string& timePath,
                    double start)
{
    // The request file is unlinked right after reading, whether or not the read worked, so it
    // never outlives this step.
    std::vector<uint8_t> reply;
    const bool read = ReadFileToBuffer(requestPath, reply, kMaxReplyBytes);
    ::unlink(requestPath.c_str());
    if (!read) {
        ShowSyncFailed(parent, "The server's reply could not be read.");
        return;
    }
    std::string why;
    switch (COverlaySync::ApplyReply(reply.data(), reply.size(), start, CMarkManager::Get(),
                                     CTrackManager::Get(), &why)) {
    case ESyncReply::kNotAReply:
        ShowSyncFailed(parent, "Invalid response from server");
        return;
    case ESyncReply::kDataError:
        std::fprintf(stderr, "Sync reply: %s\n", why.c_str());
        ShowSyncFailed(parent, "Data error: try again");
        return;
    case ESyncReply::kApplied:
        break;
    }
    // The time stored is the one taken before the request was built, and only after the reply was
    // applied. A failure here costs only the next sync's starting point and is not shown.
    if (!WritePrivateFile(timePath, nullptr, &start, sizeof start))
        std::fprintf(stderr, "Could not write %s\n", timePath.c_str());
    SaveAllData();
}

// Signed in: builds the request, posts it on a job and applies the reply.
void SyncSignedIn(QWidget* parent)
{
    // Checked again here, because sign-in may have taken a while since SyncOverlays checked.
    const std::string problem = CAccount::ServerProblem();
    if (!problem.empty()) {
        ShowSyncFailed(parent, problem);
        return;
    }
    // A second sync while one runs is dropped silently, since both would use the same request
    // file.
    if (gSyncRunning)
        return;
    CAccount& account = CAccount::Get();
    const std::string folder = SyncFolder();
    if (folder.empty()) {
        ShowSyncFailed(parent, "The folder for synchronisation could not be made.");
        return;
    }
    const std::string requestPath = folder + "/" + kSyncRequestFile;
    const std::string timePath = folder + "/" + SyncTimeFileName(account.GetUserName());
    CSyncHeader header;
    header.user = account.GetUserName();
    header.accountText = account.GetAccessKey();
    header.thisSync = CHeartbeat::GetTime();
    header.lastSync = ReadSyncTime(timePath, header.thisSync);
    header.mode = CMarkManager::Settings().syncMode;
    // Kept apart from the header so the callback can store this exact start time after the reply
    // is applied.
    const double start = header.thisSync;

    CSerialStream request = CSerialStream::OpenWrite(folder, nullptr);
    if (!COverlaySync::BuildRequest(header, CMarkManager::Get(), CTrackManager::Get(), request)) {
        ShowSyncFailed(parent, "The changes could not be prepared for sending.");
        return;
    }
    // The size is checked from the stream's position before anything reaches the disk.
    if (request.Position() > kMaxSyncRequestBytes) {
        ShowSyncFailed(parent, "The changes are too large to send at once (more than 100 MB).");
        return;
    }
    std::string error;
    if (!WritePrivateFile(requestPath, &request, nullptr, 0, &error)) {
        ::unlink(requestPath.c_str());
        ShowSyncFailed(parent, "The request could not be written: " + error);
        return;
    }

    const CWebAddress server = CChartServer::Get();
    auto outcome = std::make_shared<CPostOutcome>();
    CCallback storage;
    gSyncRunning = true;
    // Runs on the main thread once the job has ended, so `outcome` is read only after the job has
    // written it. Any nonzero code removes the request silently, while code 0 without a post shows
    // the web error or a generic text.
    PushProgressCallback(storage, CCallback([parent, outcome, requestPath, timePath, start](int32_t code) {
                             gSyncRunning = false;
                             if (code != 0 || !outcome->posted) {
                                 ::unlink(requestPath.c_str());
                                 // A cancel has nothing to tell.
                                 if (code == 0)
                                     ShowSyncFailed(parent,
                                                    outcome->error.empty()
                                                        ? std::string("The server could not be reached.")
                                                        : outcome->error);
                                 return code;
                             }
                             ApplyReplyFile(parent, requestPath, timePath, start);
                             return code;
                         }));
    RunWithProgressDialog(parent, "Syncing overlay data...",
                          [server, requestPath, outcome](CProgressDialogData& d) {
                              // Posts the request file and receives the reply into it, as
                              // ApplyReplyFile expects. Progress and cancellation go through the
                              // dialog's data.
                              CWebBinaryCGI cgi(server.host.c_str(), kSyncProgram, true, server.port);
                              cgi.Web().SetProgress(&d.progress);
                              cgi.Web().SetProgressCallback(ContinueUnlessCancelled, &d);
                              outcome->posted = cgi.PostFile(requestPath.c_str());
                              if (!outcome->posted)
                                  outcome->error = cgi.Web().GetErrorText();
                          });
    // Waits in the dialog loop until the callback stored above has run.
    RunDialogCallbacksUntil(storage);
}

} // namespace

// Each byte is xored into the hash, which is then multiplied, and the result is appended as eight
// hex digits. Two users whose names MakeSafeFileName turns into the same text therefore still get
// different files. "-%08x" needs 10 bytes with its terminator, within the 12.
std::string SyncTimeFileName(const std::string& user)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : user) {
        hash ^= c;
        hash *= 16777619u;
    }
    char hex[12];
    std::snprintf(hex, sizeof hex, "-%08x", hash);
    return "time." + MakeSafeFileName(user) + hex;
}

// Only exactly sizeof(double) bytes are accepted. A stored value is kept only if it is finite, not
// negative and no more than the slack past `now`: with now 1000, 1050 is kept and 1061 gives 0.
// The negated comparison also turns NaN into 0.
double ParseSyncTime(const void* bytes, size_t size, double now)
{
    double time = 0;
    if (size != sizeof time)
        return 0;
    std::memcpy(&time, bytes, sizeof time);
    if (!std::isfinite(time) || time < 0 || !(time <= now + kFutureSlackSeconds))
        return 0;
    return time;
}

void SyncOverlays(UIViewControllerWithDialog* host)
{
    // A null host gives dialogs with no parent.
    QWidget* parent = host ? host->window() : nullptr;
    // Checked before sign-in, so a server that cannot be used never prompts for an account.
    const std::string problem = CAccount::ServerProblem();
    if (!problem.empty()) {
        ShowSyncFailed(parent, problem);
        return;
    }
    // Only code 0, signed in, goes on to synchronise.
    EnsureSignedIn(host, [parent](int32_t code) {
        if (code == 0)
            SyncSignedIn(parent);
    });
}
