/*
 * Turns opened links, file URLs and plain paths into queued commands (open, fetch, view, mark) and
 * runs them one at a time on the main thread, each from a single-shot timer. A generation number,
 * raised by Reset, makes timers and end callbacks from before a reset do nothing. Arguments handed
 * over by another start are written to a kept file before they are accepted, and stay there until
 * their command runs or, for a mark, until a save has written it. A later start reads that file
 * and runs those commands first. Opening plans a local path or a download: a link to anything but
 * the chart server asks first. The file is then opened as a GPX import, layout, chart or package.
 * On failure the chart that was pending goes back to the saved one.
 */
#include "app/shell/UrlCommands.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/InstanceFrames.h"
#include "app/window/ViewController.h"
#include "charts/chartlist/ChartList.h"
#include "charts/mapstore/MapStoreDownload.h"
#include "charts/packages/PackageManifest.h"
#include "charts/packages/Packages.h"
#include "foundation/AtomicFile.h"
#include "foundation/dialogs/DialogCallback.h"
#include "foundation/dialogs/MessageBox.h"
#include "foundation/jobs/ProgressJobs.h"
#include "foundation/notify/StatusLine.h"
#include "foundation/util/Files.h"
#include "foundation/util/Folders.h"
#include "foundation/util/Paths.h"
#include "foundation/web/ChartServer.h"
#include "mapview/view/RasterleafView.h"
#include "overlays/gpx/GpxFile.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/OverlayMark.h"
#include "overlays/model/SaveAllData.h"
#include "panels/MainAndFlip.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

constexpr const char* kRefused = "This link cannot be opened";

void ShowRefused(QWidget* parent, const std::string& what)
{
    MessageBox(parent, nullptr, kRefused, what, {{"OK", nullptr}});
}

std::string Quoted(const std::string& text)
{
    std::string out(1, '"');
    return out.append(text).append(1, '"');
}

// Only the bytes actually read (gcount) are passed to SniffType, so a short or unreadable file
// gives fewer bytes, down to none.
CDocumentType SniffFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    uint8_t bytes[kSniffBytes] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    return SniffType(bytes, size_t(in.gcount()));
}

// None maps to "", which no file's lowered extension equals in OpenByType.
const char* ExtensionOf(CDocumentType type)
{
    switch (type) {
    case CDocumentType::Gpx:
        return "gpx";
    case CDocumentType::Chart:
        return "rlt";
    case CDocumentType::Package:
        return "tspkg";
    case CDocumentType::Layout:
        return "dvtf";
    case CDocumentType::None:
        break;
    }
    return "";
}

// Resolves links and "..", so two spellings of one folder compare equal. A path that does not
// exist gives "".
std::string RealFolder(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// An ASCII-only, case-insensitive comparison: "Example.COM" equals "example.com". A size
// difference ends it at once.
bool SameHost(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// A port of 0 stands for the scheme's default, so a secure link without a port matches a secure
// server set to 443: 443 == 443. A server with no host never matches.
bool IsChartServerLink(const COpenPlan& plan, const CWebAddress& server)
{
    if (!plan.remote || server.host.empty() || plan.secure != server.secure ||
        !SameHost(plan.host, server.host))
        return false;
    const int defaultPort = plan.secure ? 443 : 80;
    return (plan.port ? plan.port : defaultPort) == (server.port ? server.port : defaultPort);
}

// The one instance: timer lambdas reach it through Get rather than capturing a pointer.
CUrlCommands& CUrlCommands::Get()
{
    static CUrlCommands commands;
    return commands;
}

void CUrlCommands::SetLayoutOpener(std::function<bool(const std::string& path)> opener)
{
    m_layoutOpener = std::move(opener);
}

// Raising m_generation makes every pending ScheduleNext timer and CEnd callback do nothing.
// m_nextKept and m_marksMade keep counting, so ids are not reused.
void CUrlCommands::Reset()
{
    m_queue.clear();
    m_running = false;
    ++m_generation;
    m_messages.clear();
    m_keptFile.clear();
    m_kept.clear();
    m_marksUnsaved = false;
    m_madeMarks.clear();
    m_pendingFile.clear();
    m_pendingPackage.clear();
}

// Null when there is no app or window yet; RunNext waits until there is.
CRasterleafView* CUrlCommands::View() const
{
    return m_app && m_app->Window() ? &m_app->Window()->ChartView() : nullptr;
}

QWidget* CUrlCommands::Parent() const
{
    return m_app ? m_app->Window() : nullptr;
}

// Takes a link command as parsed, a "file:" URL only when it names a local file, or a bare
// absolute path or scheme-less text as "open". Any other scheme is refused.
bool CUrlCommands::ParseOpenedUrl(const std::string& url, CQueued& out)
{
    CLinkCommand command;
    bool fromLink = false;
    if (ParseLinkCommand(url, command)) {
        fromLink = true;
    } else if (url.compare(0, 5, "file:") == 0) {
        const QUrl file(QString::fromStdString(url));
        if (!file.isValid() || !file.isLocalFile())
            return false;
        command.verb = "open";
        command.argument = file.toLocalFile().toStdString();
    } else if (!url.empty() && (url[0] == '/' || !HasURLScheme(url))) {
        command.verb = "open";
        command.argument = url;
    } else {
        return false;
    }
    if (command.verb.empty())
        return false;
    // A plain path is percent-decoded by the planner like a link's, so its
    // own '%' signs are kept as they are.
    if (!fromLink) {
        std::string escaped;
        for (char c : command.argument)
            escaped += c == '%' ? std::string("%25") : std::string(1, c);
        command.argument = escaped;
    }
    // No kept id, no mark id, not from an earlier start: those are filled in by the callers that
    // need them.
    out = CQueued{url, command.verb, command.argument, fromLink, 0, 0, false};
    return true;
}

// Returns false only when the whole batch is refused, with the reason in `why`. Entries that don't
// parse are skipped with a note, and the rest are still accepted.
bool CUrlCommands::OpenURLs(const std::vector<std::string>& urls, bool handedOver, std::string* why)
{
    std::vector<CQueued> commands;
    for (const std::string& url : urls) {
        CQueued command;
        if (ParseOpenedUrl(url, command))
            commands.push_back(std::move(command));
        else
            std::fprintf(stderr, "Not a link or file this application opens: %s\n", url.c_str());
    }
    std::string refused;
    // The queue limit applies only to handed-over arguments, whose sender can be told.
    if (handedOver && m_queue.size() + commands.size() > kMaxQueued)
        refused = std::to_string(m_queue.size()) + " links and files wait to open already";
    // Each command is written to the kept file before it joins the queue, so an acknowledged
    // argument survives the process ending before it runs.
    if (refused.empty() && handedOver && !m_keptFile.empty() && !commands.empty()) {
        const size_t before = m_kept.size();
        for (CQueued& command : commands) {
            command.kept = m_nextKept++;
            // The mark's identity is kept before the mark exists, so a save
            // of the store can never come before the kept file knows it.
            if (CleanLinkVerb(command.verb) == "mark")
                command.markId = CSyncable::MakeSyncId(CSyncable::Now());
            m_kept.push_back({command.kept, {command.url, command.markId}});
        }
        std::string error;
        if (!WriteKept(&error)) {
            // The entries just added are taken back out, so m_kept again matches the file, and the
            // whole batch is refused. The ids taken are not reused.
            m_kept.erase(m_kept.begin() + std::ptrdiff_t(before), m_kept.end());
            refused = "they could not be kept in " + m_keptFile + ": " + error;
        }
    }
    if (!refused.empty()) {
        std::fprintf(stderr, "Refused %zu links and files: %s\n", commands.size(), refused.c_str());
        if (why)
            *why = refused;
        return false;
    }
    for (CQueued& command : commands)
        m_queue.push_back(std::move(command));
    ScheduleNext();
    return true;
}

// An empty folder turns keeping off. A missing file is simply no earlier hand-over.
void CUrlCommands::KeepHandedOverIn(const std::string& folder)
{
    m_keptFile = folder.empty() ? std::string() : folder + "/" + kKeptFile;
    struct stat st;
    if (m_keptFile.empty() || ::lstat(m_keptFile.c_str(), &st) != 0)
        return;
    std::vector<uint8_t> bytes;
    std::vector<CKeptHandOver> entries;
    // A link or other non-regular file counts as unreadable, just as a failed read or decode does.
    if (!S_ISREG(st.st_mode) || !ReadFileToBuffer(m_keptFile, bytes) ||
        !DecodeKeptHandOvers(std::string(bytes.begin(), bytes.end()), entries)) {
        // Never read again nor overwritten: kept aside for whoever looks,
        // each under a name of its own.
        std::string aside;
        bool moved = false;
        for (int n = 1; n < 1000 && !moved; ++n) {
            aside = m_keptFile + ".unreadable" + (n > 1 ? "-" + std::to_string(n) : std::string());
            moved = ::lstat(aside.c_str(), &st) != 0 && errno == ENOENT &&
                    ::rename(m_keptFile.c_str(), aside.c_str()) == 0;
        }
        std::fprintf(stderr, "%s cannot be read%s\n", m_keptFile.c_str(),
                     moved ? (": kept as " + aside).c_str() : "");
        SetStatusMessage("Links and files handed over before the last end could not be read" +
                         (moved ? ": they are kept in " + aside : std::string()));
        return;
    }
    // Acknowledged to a start before this one: every one still opens, first,
    // however many there are.
    m_kept.clear();
    bool named = true;
    for (CKeptHandOver& entry : entries) {
        CQueued command;
        if (!ParseOpenedUrl(entry.url, command)) {
            std::fprintf(stderr, "Not a link or file this application opens: %s\n", entry.url.c_str());
            continue;
        }
        command.kept = m_nextKept++;
        // Only marks carry an id. A mark from a file of the older form gets a new id here, and the
        // file is rewritten before any mark is made.
        if (CleanLinkVerb(command.verb) != "mark") {
            entry.markId = 0;
        } else if (entry.markId == 0) {
            entry.markId = CSyncable::MakeSyncId(CSyncable::Now());
            named = false;
        }
        command.markId = entry.markId;
        // Marks RunNext may skip when the store already holds their id.
        command.earlier = true;
        m_kept.push_back({command.kept, std::move(entry)});
        m_queue.push_back(std::move(command));
    }
    // A kept file of the older form names no marks: named before any is made.
    if (!named)
        WriteKept();
    ScheduleNext();
}

void CUrlCommands::RunPendingUrl()
{
    RunNext(true);
}

// Nothing is scheduled without a Qt application. The generation captured now decides whether the
// timer still counts when it fires.
void CUrlCommands::ScheduleNext(int delayMs)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(delayMs, app, [generation = m_generation] {
            CUrlCommands& commands = Get();
            if (commands.m_generation == generation)
                commands.RunNext(false);
        });
}

// Runs at most one command. At launch, called through RunPendingUrl, it skips the launch-finished
// and chart-switch checks.
void CUrlCommands::RunNext(bool atLaunch)
{
    if (m_running || m_queue.empty() || !View() || !(atLaunch || AppDelegate::IsLaunchFinished()))
        return;
    // A chart an earlier command opens is shown first: what comes next
    // applies to it (a switch always ends, opened or failed).
    if (!atLaunch && View()->IsSwitching()) {
        ScheduleNext(kSwitchWaitMs);
        return;
    }
    // A mark the store holds already was made before the last end, and saved
    // before its kept link was forgotten.
    std::vector<uint64_t> made;
    // Only leading entries are dropped: a kept mark from an earlier start whose id the store
    // already holds was made and saved before the last end.
    while (!m_queue.empty() && m_queue.front().earlier && m_queue.front().markId &&
           CMarkManager::Get().FindMarkBySyncId(m_queue.front().markId)) {
        made.push_back(m_queue.front().kept);
        m_queue.pop_front();
    }
    if (!made.empty())
        Forget(made);
    if (m_queue.empty())
        return;
    // The messages of earlier commands are joined while the line still shows
    // them, also when the queue ran dry in between (files handed over while
    // a start opens its own); once it says something else they are done.
    if (!m_messages.empty() && (!IsStatusLineShown() || GetStatusMessage() != JoinedMessages()))
        m_messages.clear();
    const CQueued command = std::move(m_queue.front());
    m_queue.pop_front();
    m_running = true;
    const bool mark = CleanLinkVerb(command.verb) == "mark";
    // A kept command is forgotten once it runs (one that ends the process is
    // not run again at every start); a mark only once it is saved.
    if (command.kept && !mark)
        Forget({command.kept});
    // The command has ended when the last copy of this continuation goes:
    // after the dialogs it opened, or when they are dropped unanswered.
    struct CEnd
    {
        std::function<void()> told;
        ~CEnd()
        {
            // Posted with delay 0, so CommandEnded runs from the event loop rather than inside
            // whatever dropped the last copy.
            if (QCoreApplication* app = QCoreApplication::instance())
                QTimer::singleShot(0, app, told);
        }
    };
    auto end = std::make_shared<CEnd>();
    // The message count taken before the command lets CollectMessage tell whether this command set
    // a status message.
    end->told = [generation = m_generation, mark, messages = StatusMessageCount()] {
        Get().CommandEnded(generation, mark, messages);
    };
    CCallback storage;
    // The pushed callback holds `end`; after the reset it is the only owner, so CEnd's destructor
    // marks the command's end.
    PushProgressCallback(storage, [end](int32_t code) { return code; });
    end.reset();
    RunCommand(command.verb, command.argument, command.fromLink, command.markId);
    // Numbered after running, in rising order, so MarksWritten can forget every mark up to a given
    // number.
    if (mark && command.kept)
        m_madeMarks.emplace_back(++m_marksMade, command.kept);
    RunDialogCallbacksUntil(storage);
}

// A callback from before a Reset is ignored. Otherwise it collects the message, saves marks when
// due and starts the next command.
void CUrlCommands::CommandEnded(uint64_t generation, bool mark, uint64_t messagesBefore)
{
    if (generation != m_generation)
        return;
    m_running = false;
    CollectMessage(messagesBefore);
    m_marksUnsaved = m_marksUnsaved || mark;
    // Marks that came together are saved together, before anything else
    // runs; the save forgets their kept links (MarksWritten).
    const bool markNext = !m_queue.empty() && CleanLinkVerb(m_queue.front().verb) == "mark";
    // With three "mark" commands queued, the save comes once, after the third: each earlier end
    // sees another mark next.
    if (m_marksUnsaved && !markNext) {
        m_marksUnsaved = false;
        // A failure stays on the status line until a save succeeds.
        SaveAllData();
    }
    RunNext(false);
}

// `made` is the mark count a save has written. With {(1,a),(2,b),(3,c)} and made 2, a and b are
// forgotten and c stays. This relies on m_madeMarks rising in order.
void CUrlCommands::MarksWritten(uint64_t made)
{
    const auto written = std::find_if(m_madeMarks.begin(), m_madeMarks.end(),
                                      [made](const auto& entry) { return entry.first > made; });
    std::vector<uint64_t> kept;
    for (auto entry = m_madeMarks.begin(); entry != written; ++entry)
        kept.push_back(entry->second);
    m_madeMarks.erase(m_madeMarks.begin(), written);
    if (!kept.empty())
        Forget(kept);
}

void CUrlCommands::CollectMessage(uint64_t messagesBefore)
{
    // Only a command that set a new message, still shown, adds to the collection. From the second
    // one on, the line shows them all, one per line.
    if (StatusMessageCount() == messagesBefore || !IsStatusLineShown())
        return;
    m_messages.push_back(GetStatusMessage());
    if (m_messages.size() > 1)
        SetStatusMessage(JoinedMessages());
}

std::string CUrlCommands::JoinedMessages() const
{
    std::string text;
    for (const std::string& message : m_messages)
        text += (text.empty() ? "" : "\n") + message;
    return text;
}

// The file is rewritten only when an id was actually removed; unknown ids change nothing.
void CUrlCommands::Forget(const std::vector<uint64_t>& kept)
{
    const std::unordered_set<uint64_t> gone(kept.begin(), kept.end());
    const size_t before = m_kept.size();
    m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(),
                                [&gone](const CKept& entry) { return gone.count(entry.id) != 0; }),
                 m_kept.end());
    if (m_kept.size() != before)
        WriteKept();
}

bool CUrlCommands::WriteKept(std::string* error)
{
    // Without a kept file, keeping is off and every write counts as done.
    if (m_keptFile.empty())
        return true;
    std::string why;
    bool written = true;
    if (m_kept.empty()) {
        // An empty list removes the file; a file already gone counts as written.
        written = ::unlink(m_keptFile.c_str()) == 0 || errno == ENOENT;
        if (!written)
            why = std::strerror(errno);
    } else {
        std::vector<CKeptHandOver> entries;
        entries.reserve(m_kept.size());
        for (const CKept& kept : m_kept)
            entries.push_back(kept.entry);
        // Each was at most one message long when it came, so none is refused here.
        written = WriteFileAtomically(m_keptFile, EncodeKeptHandOvers(entries), &why);
    }
    if (!written) {
        std::fprintf(stderr, "Links and files handed over could not be kept in %s: %s\n", m_keptFile.c_str(),
                     why.c_str());
        if (error)
            *error = why.empty() ? "unknown error" : why;
    }
    return written;
}

void CUrlCommands::RunCommand(const std::string& verbText, const std::string& argument, bool fromLink,
                              uint64_t markId)
{
    const std::string verb = CleanLinkVerb(verbText);
    CRasterleafView* view = View();
    if (verb == "open" || verb == "fetch") {
        Open(argument, verb == "fetch", fromLink);
    } else if (verb == "view") {
        const std::vector<CLinkPair> pairs = ParseLinkPairs(argument);
        double lat = 0, lon = 0, scale = 0;
        // A view link with no valid position, or with no view, does nothing and says nothing.
        if (view && LinkPosition(pairs, lat, lon, scale))
            view->GoToPosition(lat, lon, scale / 25000.0);
    } else if (verb == "mark") {
        const std::vector<CLinkPair> pairs = ParseLinkPairs(argument);
        double lat = 0, lon = 0, scale = 0;
        if (!LinkPosition(pairs, lat, lon, scale)) {
            MessageBox(Parent(), nullptr, "Invalid position in link",
                       "The link does not give a latitude and longitude on the globe.", {{"OK", nullptr}});
            return;
        }
        // Scale 0 is passed, moving the view to the mark's position.
        if (view)
            view->GoToPosition(lat, lon, 0);
        COverlayMark* made = CMarkManager::Get().CreateMarkAt(view, LinkMarkName(pairs), lat, lon);
        // The id chosen when the link was kept goes to the new mark, so RunNext and MarksWritten
        // can find it in the store.
        if (made && markId)
            made->SetSyncId(markId);
    }
}

// `fresh` asks for a new download even when the file exists; `fromLink` decides whether a question
// comes first.
void CUrlCommands::Open(const std::string& argument, bool fresh, bool fromLink)
{
    // One open at a time: the first one's download is still running.
    if (IsOpening())
        return;
    COpenPlan plan;
    const std::string downloads = GetApplicationSupportFolder() + "/" + kDownloadsFolder;
    const std::string mvt = View() ? GetMVTFolder() : std::string();
    if (!PlanOpen(argument, mvt, downloads, plan)) {
        ShowRefused(Parent(), "The address is not one this application downloads from or opens.");
        return;
    }
    // A package always comes again: its manifest says what changed.
    if (LowerExtension(plan.local) == "tspkg")
        fresh = true;
    // Only the chart server itself, over its own scheme and port, is trusted.
    const bool foreign =
        plan.remote && (!CChartServer::IsSet() || !IsChartServerLink(plan, CChartServer::Get()));
    // Opens at once when the request didn't come from a link, or when a link names the chart
    // server. A link to a local file or another host is asked about.
    if (!fromLink || !(foreign || !plan.remote)) {
        StartOpen(plan, fresh);
        return;
    }
    // A web page must not open files or replace layouts on its own.
    std::string where = plan.local;
    // The question shows the full address, scheme, host, port and path, rather than the local file
    // it would become.
    if (plan.remote) {
        where = plan.secure ? "https://" : "http://";
        where += plan.host;
        if (plan.port)
            where.append(":").append(std::to_string(plan.port));
        where += plan.remotePath;
    }
    AskYesNo(
        Parent(), nullptr, "Open file?", "A link asks to open " + where,
        [this, plan, fresh](void*, int, int) {
            // Checked again because another open may have begun while the question was shown.
            if (!IsOpening())
                StartOpen(plan, fresh);
        },
        nullptr);
}

void CUrlCommands::StartOpen(const COpenPlan& plan, bool fresh)
{
    // Kept for OpenDocument, which runs after the download or at once.
    m_pendingFile = plan.local;
    if (!plan.remote) {
        OpenDocument(0);
        return;
    }
    CRasterleafView* view = View();
    const std::string extension = LowerExtension(plan.local);
    // The view is marked pending before the chart closes. If the open fails, ReturnToSavedChart
    // brings a chart back.
    if (view && (extension == "rlt" || extension == "tspkg")) {
        // The download may replace the open chart's file.
        view->SetChartPending(true);
        view->UpdateCentrePosition();
        CChartList::Instance().SetCurrentOutline(nullptr);
        view->CloseChart();
    }
    if (!CreateDirectoryPath(PathDirectory(plan.local))) {
        MessageBox(Parent(), nullptr, "Download failed", "Could not make " + PathDirectory(plan.local) + ".",
                   {{"OK", nullptr}});
        // -1 leads OpenDocument straight to ReturnToSavedChart without a "not found" message.
        OpenDocument(-1);
        return;
    }
    CCallback storage;
    PushProgressCallback(storage, [this](int32_t result) {
        OpenDocument(result);
        return result;
    });
    // Downloaded beside the target and renamed over it only when whole, so a
    // failed "fetch" keeps the copy there was.
    if (fresh || !IsRegularFile(plan.local))
        DownloadWithProgress(Parent(), plan.host, plan.remotePath, plan.local, "Downloading file",
                             plan.secure, plan.port);
    // Waits in the dialog loop for the callback above; it opens the document with the download's
    // result.
    RunDialogCallbacksUntil(storage);
}

// Opens m_pendingFile only when `result` is 0 and the file is regular, and clears it in every
// case. A file without an extension is sniffed by content; an unknown extension is refused without
// sniffing.
void CUrlCommands::OpenDocument(int32_t result)
{
    const std::string path = m_pendingFile;
    bool opened = false;
    if (result == 0 && IsRegularFile(path)) {
        const std::string extension = LowerExtension(path);
        CDocumentType type = TypeFromExtension(extension);
        if (extension.empty()) {
            type = SniffFile(path);
            if (type == CDocumentType::None)
                MessageBox(Parent(), nullptr, "Unknown file type", "File type not recognized",
                           {{"OK", nullptr}});
        } else if (type == CDocumentType::None) {
            MessageBox(Parent(), nullptr, "Unknown file type",
                       "File extension " + Quoted(extension) + " is not recognized", {{"OK", nullptr}});
        }
        if (type != CDocumentType::None)
            opened = OpenByType(path, type);
    } else if (result == 0 && !path.empty()) {
        MessageBox(Parent(), nullptr, "File not found", Quoted(path) + " does not exist.", {{"OK", nullptr}});
    }
    // GPX imports and layouts report false as well; ReturnToSavedChart restores a chart only if
    // one is pending.
    if (!opened)
        ReturnToSavedChart();
    m_pendingFile.clear();
}

// True only when a chart or package open has started, which then ends the pending state itself.
bool CUrlCommands::OpenByType(const std::string& path, CDocumentType type)
{
    const bool named = LowerExtension(path) == ExtensionOf(type);
    switch (type) {
    case CDocumentType::Gpx:
        ImportGPXFileWithProgress(Parent(), path);
        return false;
    case CDocumentType::Layout:
        if (m_layoutOpener)
            m_layoutOpener(path);
        else
            c_main_and_flip_dv::Get().OpenLayoutFile(path);
        return false;
    case CDocumentType::Chart:
    case CDocumentType::Package: {
        // Charts and packages are known by their names: a user's file that
        // lacks it is copied, never renamed.
        const std::string file = named ? path : CopyIntoDownloads(path, ExtensionOf(type));
        // An empty name means the copy failed, and CopyIntoFolder has said why, unless the name
        // was not a plain one.
        if (file.empty())
            return false;
        if (type == CDocumentType::Chart)
            OpenChartFile(file);
        else
            InstallPackageFile(file);
        return true;
    }
    case CDocumentType::None:
        break;
    }
    return false;
}

void CUrlCommands::OpenChartFile(const std::string& path)
{
    CRasterleafView* view = View();
    CChartList& list = CChartList::Instance();
    // A folder below one the list scans already (the map-store folder) is
    // not noted a second time.
    // The chart is checked first: a file that is not one changes nothing.
    if (!list.AddChart(path)) {
        MessageBox(Parent(), nullptr, "Unknown file type", Quoted(PathFileName(path)) + " is not a chart.",
                   {{"OK", nullptr}});
        ReturnToSavedChart();
        return;
    }
    const std::string folder = PathDirectory(path);
    bool known = false;
    // The folder is added only if neither it nor a folder containing it is scanned already.
    for (const CChartList::CFolderAndTime& scanned : list.Folders())
        known = known || scanned.path == folder || IsInsideFolder(folder, scanned.path);
    if (!known)
        list.AddFolder(folder);
    if (view) {
        view->SetChartPending(false);
        view->OpenChart(path);
    }
}

void CUrlCommands::InstallPackageFile(const std::string& path)
{
    const std::string store = GetMVTFolder();
    const std::string realStore = RealFolder(store);
    const std::string realFolder = RealFolder(PathDirectory(path));
    // Real paths are compared, so a link to a folder in the store counts as inside it. A package
    // in the store is installed without a question.
    if (!realStore.empty() && (realFolder == realStore || IsInsideFolder(realFolder, realStore))) {
        InstallPackageInMapStore(path);
        return;
    }
    // Read before the question: a package that cannot be installed is
    // refused at once, and nothing is copied.
    CPackageManifest manifest;
    std::string error;
    // An unreadable manifest is refused before the question, and nothing is copied.
    if (!ReadPackageManifestFile(path, manifest, error)) {
        MessageBox(Parent(), nullptr, "Error opening TS Package", path + "\n\n" + error, {{"OK", nullptr}});
        ReturnToSavedChart();
        return;
    }
    // The name and host are the package's own words: shown on one line, so
    // they cannot add lines of their own to the question.
    const std::string question = "Install the map package " + Quoted(manifest.header.name) + " from " +
                                 PackageTextForDisplay(manifest.header.host) + " into " + store + "?";
    AskYesNo(
        Parent(), nullptr, "Install map package?", question,
        [this, path, store](void*, int, int) {
            // Yes copies the package into the store under a name of its own; that copy is
            // installed as owned, and No restores the chart.
            const std::string copy = CreateDirectoryPath(store) ? CopyIntoFolder(path, store, "tspkg") : "";
            if (copy.empty())
                ReturnToSavedChart();
            else
                InstallPackageInMapStore(copy, true);
        },
        [this](void*, int, int) { ReturnToSavedChart(); });
}

void CUrlCommands::InstallPackageInMapStore(const std::string& path, bool ownCopy)
{
    m_pendingPackage = path;
    CCallback storage;
    // On success the package's charts are listed and the first is opened. On failure a copy this
    // code made is deleted, so nothing is left in the store.
    PushProgressCallback(storage, [this, ownCopy](int32_t result) {
        CRasterleafView* view = View();
        std::vector<std::string> charts;
        if (result == 0)
            ListPackageFiles(m_pendingPackage, "rlt", charts);
        else if (ownCopy)
            ::unlink(m_pendingPackage.c_str());
        m_pendingPackage.clear();
        if (view && !charts.empty() && IsRegularFile(charts.front())) {
            view->SetChartPending(false);
            view->OpenChart(charts.front());
        } else {
            ReturnToSavedChart();
        }
        return result;
    });
    InstallFile(Parent(), path);
    RunDialogCallbacksUntil(storage);
}

std::string CUrlCommands::CopyIntoDownloads(const std::string& path, const std::string& extension)
{
    return CopyIntoFolder(path, GetApplicationSupportFolder() + "/" + kDownloadsFolder, extension);
}

// "Chart.RLT" with extension "rlt" is tried as "Chart.rlt", then "Chart-1.rlt", up to
// "Chart-999.rlt". A base name that is not plain returns "" with no message.
std::string CUrlCommands::CopyIntoFolder(const std::string& path, const std::string& folder,
                                         const std::string& extension)
{
    std::string base = PathFileName(path);
    if (LowerExtension(base) == extension)
        base.resize(base.size() - extension.size() - 1);
    if (!CreateDirectoryPath(folder) || !IsPlainFileName(base))
        return {};
    for (int n = 0; n < 1000; ++n) {
        std::string target = folder + "/" + base;
        if (n)
            target.append("-").append(std::to_string(n));
        target.append(".").append(extension);
        // Made empty first, so that no other file of that name is ever replaced.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Only an existing name moves on to the next number; any other error ends the search
            // and shows the message.
            if (errno == EEXIST)
                continue;
            break;
        }
        ::close(fd);
        if (CopyFile(path, target))
            return target;
        ::unlink(target.c_str());
        break;
    }
    MessageBox(Parent(), nullptr, "Could not open the file",
               Quoted(PathFileName(path)) + " could not be copied into " + folder + ".", {{"OK", nullptr}});
    return {};
}

// Does nothing unless an open left a chart pending. It reopens a chart only when the view has
// none, so a chart opened meanwhile stays.
void CUrlCommands::ReturnToSavedChart()
{
    CRasterleafView* view = View();
    if (!view || !view->IsChartPending())
        return;
    view->SetChartPending(false);
    if (!view->HasChart())
        view->OpenChart();
}
