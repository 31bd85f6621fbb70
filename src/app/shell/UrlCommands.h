#pragma once
// The application's "tessro:" links and opened documents: the queue of
// commands, run one after another in the order they came, the commands
// themselves ("view", "mark", "open", "fetch") and the step that opens a file
// once it is here (GPX import, chart, package, panel layout). Main thread only.
#include "app/shell/AppDelegatePorts.h"
#include "app/shell/InstanceFrames.h"
#include "app/shell/LinkCommand.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class AppDelegate;
class CRasterleafView;
class QWidget;
struct CWebAddress;

// Whether a planned remote open goes to the chart server itself: scheme, host
// (in any case) and port all match, a port of 0 standing for the scheme's
// default (443 for https, 80 for http).
bool IsChartServerLink(const COpenPlan& plan, const CWebAddress& server);

class CUrlCommands : public IPendingUrlRunner
{
public:
    static constexpr const char* kDownloadsFolder = "downloads";
    // Handed-over links and files not yet opened, in the data folder.
    static constexpr const char* kKeptFile = "handed_over.links";
    // Commands waiting at most; a hand-over beyond is refused.
    static constexpr size_t kMaxQueued = 1024;

    // The application's one runner (the pending-URL port is this object).
    static CUrlCommands& Get();

    // The chart view and the parent of the boxes come from the application's
    // main window while it exists.
    void Attach(AppDelegate* app) { m_app = app; }

    // application:openURLs: every entry, queued in order. A "tessro:" link
    // gives its verb and query; a file URL or a plain path is an "open" of
    // that file, asked for by the user. Anything else is ignored (said on
    // stderr). Each runs once the launch has finished and the command before
    // it has ended (its dialogs answered); a mark a link makes is saved at
    // once. `handedOver`: a second start hears that they were taken, so they
    // are kept on disk (KeepHandedOverIn) before this returns, until they
    // run, a mark until a save has written it. False, taking nothing, with
    // `why`, when a hand-over would fill the queue beyond kMaxQueued or
    // cannot be kept.
    bool OpenURLs(const std::vector<std::string>& urls, bool handedOver = false, std::string* why = nullptr);
    // From now on handed-over commands are kept in `folder` (the data folder,
    // while this process holds its lock); those a process that ended left
    // there are queued first, all of them: the limit is for new hand-overs.
    // A kept mark link whose mark the store holds already is not run again.
    void KeepHandedOverIn(const std::string& folder);

    // For the saves of the marks store: MarksMade() when the store is copied;
    // once that copy is written, MarksWritten(what it returned) forgets the
    // kept links of the marks it holds.
    uint64_t MarksMade() const { return m_marksMade; }
    void MarksWritten(uint64_t made);

    // The end of the launch: the commands that arrived while starting run.
    void RunPendingUrl() override;

    // One command; `fromLink` when it came from a link (the user did not pick
    // the file). A mark made takes `markId` as its identity when not 0.
    void RunCommand(const std::string& verb, const std::string& argument, bool fromLink, uint64_t markId = 0);

    // Whether an "open" is downloading or opening its file.
    bool IsOpening() const { return !m_pendingFile.empty(); }
    // Whether a command runs or waits.
    bool IsBusy() const { return m_running || !m_queue.empty(); }

    // The panel layout opener (the panels' loader unless a test replaces it).
    void SetLayoutOpener(std::function<bool(const std::string& path)> opener);
    // Drops everything waiting (tests start clean).
    void Reset();

private:
    struct CQueued
    {
        std::string url; // as it came, for the kept copy
        std::string verb, argument;
        bool fromLink = false;
        uint64_t kept = 0;    // its entry among the kept hand-overs, 0 for none
        uint64_t markId = 0;  // the identity of the mark a kept mark link makes
        bool earlier = false; // kept by a process that ended
    };
    struct CKept
    {
        uint64_t id;
        CKeptHandOver entry;
    };
    static bool ParseOpenedUrl(const std::string& url, CQueued& out);
    // Runs the next command when none runs; `atLaunch` before the launch
    // flag is set.
    void RunNext(bool atLaunch);
    static constexpr int kSwitchWaitMs = 50;
    void ScheduleNext(int delayMs = 0);
    void CommandEnded(uint64_t generation, bool mark, uint64_t messagesBefore);
    // The command's status message joins those of the commands run just
    // before it, so that none silently replaces another.
    void CollectMessage(uint64_t messagesBefore);
    std::string JoinedMessages() const;
    void Forget(const std::vector<uint64_t>& kept);
    // False, with `error`, when the kept file could not be written.
    bool WriteKept(std::string* error = nullptr);

    CRasterleafView* View() const;
    QWidget* Parent() const;
    void Open(const std::string& argument, bool fresh, bool fromLink);
    void StartOpen(const COpenPlan& plan, bool fresh);
    // The open-document step: `result` 0 when the file is here.
    void OpenDocument(int32_t result);
    // False when nothing was opened that replaces the chart closed for a download.
    bool OpenByType(const std::string& path, CDocumentType type);
    void OpenChartFile(const std::string& path);
    // A package outside the map-store folder is copied into it first, after
    // a question naming the package, its host and the folder it will fill.
    void InstallPackageFile(const std::string& path);
    // `ownCopy`: the file is the copy made for this install, removed when the
    // install fails.
    void InstallPackageInMapStore(const std::string& path, bool ownCopy = false);
    // A copy of a user's file in the downloads folder under a new name with
    // `extension`; "" when it could not be made.
    std::string CopyIntoDownloads(const std::string& path, const std::string& extension);
    std::string CopyIntoFolder(const std::string& path, const std::string& folder,
                               const std::string& extension);
    void ReturnToSavedChart();

    AppDelegate* m_app = nullptr;
    std::deque<CQueued> m_queue;
    bool m_running = false;
    // Ends of commands of an earlier Reset are not this queue's.
    uint64_t m_generation = 0;
    std::vector<std::string> m_messages; // of the commands run one after another
    std::string m_keptFile;              // "" while nothing is kept
    std::vector<CKept> m_kept;
    uint64_t m_nextKept = 1;
    bool m_marksUnsaved = false; // a chain of marks that ends with a save
    uint64_t m_marksMade = 0;
    // Kept entries of the marks made, numbered by MarksMade(), until written.
    std::vector<std::pair<uint64_t, uint64_t>> m_madeMarks;
    std::string m_pendingFile;
    std::string m_pendingPackage;
    std::function<bool(const std::string& path)> m_layoutOpener;
};
