/*
 * Brings every file a package manifest lists up to date in the manifest's folder, block by block.
 * Worker jobs take blocks in manifest order through NextBlock; each job reads its block from the
 * local copy, keeps it when the checksum matches, and otherwise fetches that byte range over HTTP,
 * checks it and writes it. Files are opened only when their folder resolves inside the package
 * folder, and the first change to a file asks the chart layer to let go of it until the file is
 * closed. A failed block sets the shared failure flag, so every job stops and removes the files it
 * created or changed. Run then joins the error texts of all jobs.
 */
#include "charts/packages/PackageInstaller.h"

#include "charts/ChartFileUse.h"
#include "foundation/util/Files.h"
#include "foundation/util/FormatString.h"
#include "foundation/util/Paths.h"
#include "foundation/util/StringUtil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An empty result means realpath failed: the path is missing, a link dangles, or the path is too
// long.
std::string RealPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Compares whole path components: "/a/bc" is not inside "/a/b" because the next character is 'c',
// not '/'. The root "/" holds every absolute path, and an empty root holds nothing.
bool IsSameOrInside(const std::string& path, const std::string& root)
{
    return !root.empty() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/' || root == "/");
}

// Whether `path` (which need not exist yet) ends up inside `realRoot` once
// links are followed: its nearest existing ancestor must resolve inside.
bool ResolvesInside(std::string path, const std::string& realRoot)
{
    // Climbs one component at a time to the nearest thing that exists. With only "/pkg" present,
    // "/pkg/a/b" tests "/pkg/a/b", then "/pkg/a", then resolves "/pkg". Since lstat is used, a
    // dangling link counts as existing, and it then fails because realpath cannot resolve it.
    while (!path.empty()) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0) {
            const std::string real = RealPath(path);
            return !real.empty() && IsSameOrInside(real, realRoot);
        }
        const size_t slash = path.rfind('/');
        // A path with no slash, or one whose only slash is the first character, never reaches an
        // existing ancestor and counts as outside.
        if (slash == std::string::npos || slash == 0)
            return false;
        path.resize(slash);
    }
    return false;
}

} // namespace

class CPackageWorker::Job : public CWorkerThread::JobData
{
public:
    // Each job has its own block buffer and its own HTTP client, so jobs share no transfer state.
    explicit Job(CPackageWorker& worker) : m_worker(worker), m_buffer(new uint8_t[kPackageBlockSize])
    {
        // Plain http, as the package names it: its host never comes from the user.
        m_web = std::make_unique<CWebServer>(worker.m_host.c_str(), false, worker.m_port);
        // The hook answers !Failed(), so a connection is allowed only while the install has not
        // failed.
        m_web->SetConnectHook(&CPackageWorker::ConnectHook, &worker);
    }
    // A job destroyed with a file still open ends any rewrite and keeps the file.
    ~Job() override { CloseFile(false); }

    bool GetJob() override;
    void DoJob() override;

    const std::string& Error() const { return m_error; }

private:
    void CloseFile(bool deleteIfModified);
    bool OpenFile(size_t index);
    // Before the first change to the open file: no reader may have it mapped.
    bool BeginRewrite();
    // Marks only this job's current block as failed. GetJob turns that into the shared failure
    // flag at the next take.
    void Fail(const std::string& text)
    {
        m_result = false;
        AppendToCommaList(m_error, text);
    }

    CPackageWorker& m_worker;
    std::unique_ptr<uint8_t[]> m_buffer;
    std::unique_ptr<CWebServer> m_web;
    int m_fd = -1;
    // SIZE_MAX means no file is open. GetJob compares this with the block's file to decide whether
    // to open another file.
    size_t m_fileIndex = SIZE_MAX;
    std::string m_localPath;
    std::string m_remotePath;
    // True only when this install created or wrote the open file. Only such a file is removed when
    // the install fails.
    bool m_modified = false;
    // Set once BeginChartFileRewrite has been granted for m_fileId. CloseFile must end that
    // rewrite.
    bool m_rewriting = false;
    CFileId m_fileId;
    bool m_result = true;
    // Set only when a block was taken and its file is open. Without it DoJob does no work.
    bool m_hasBlock = false;
    Block m_block;
    std::string m_error;
};

// With no progress or failure object passed in, the worker points at its own members, so both
// pointers are never null.
CPackageWorker::CPackageWorker(CPackageManifest manifest, std::string folder, CWebProgress* progress,
                               std::atomic<bool>* failure)
    : CWorkerThread(1, 4), m_manifest(std::move(manifest)), m_folder(std::move(folder)),
      m_progress(progress ? progress : &m_ownProgress), m_failure(failure ? failure : &m_ownFailure)
{
    // Lets m_folder + entry.name form a path: "maps" becomes "maps/".
    if (m_folder.empty() || m_folder.back() != '/')
        m_folder += '/';
    if (!SplitPackageHost(m_manifest.header.host, m_host, m_port)) {
        m_host.clear(); // a client without a base address fails every read with a text
        m_port = 0;
    }
}

// Joined first, because jobs hold a reference to this worker and read its manifest and folder.
CPackageWorker::~CPackageWorker()
{
    StopAndJoin();
}

// The returned pointer hands the job to the pool. m_jobs only observes it, so Run can collect
// error texts afterwards.
std::unique_ptr<CWorkerThread::JobData> CPackageWorker::CreateJobData(int)
{
    auto job = std::make_unique<Job>(*this);
    m_jobs.push_back(job.get());
    return job;
}

// Returns false once the shared flag is set, including when the caller sets it before the start.
bool CPackageWorker::OnStart()
{
    return !Failed();
}

bool CPackageWorker::ConnectHook(void* arg)
{
    return !static_cast<CPackageWorker*>(arg)->Failed();
}

void CPackageWorker::MakeFolderFor(const std::string& localPath)
{
    const std::string folder = PathDirectory(localPath);
    // Creates the folder only when its nearest existing ancestor resolves inside the package
    // folder. If the folder is refused, OpenFile fails later in IsInsideFolder.
    if (ResolvesInside(folder, m_realFolder))
        CreateDirectoryPath(folder);
}

bool CPackageWorker::IsInsideFolder(const std::string& localPath) const
{
    // Checks the file's folder as it exists now. The file itself is guarded by O_NOFOLLOW when
    // opened.
    const std::string real = RealPath(PathDirectory(localPath));
    return !real.empty() && IsSameOrInside(real, m_realFolder);
}

void CPackageWorker::SetFailure()
{
    // Other jobs see the flag at their next GetJob, and so do the connect hook and OnStart.
    m_failure->store(true);
}

// Splits each file into blocks. A file 2.5 blocks long gives blocks at 0, B and 2B, the last one
// 0.5B long. Progress counts bytes as they are handed out, not as they are written.
bool CPackageWorker::NextBlock(Block& block)
{
    while (m_file < m_manifest.entries.size()) {
        const CPackageEntry& entry = m_manifest.entries[m_file];
        int64_t size = static_cast<int64_t>(entry.size);
        // A zero-size entry yields no block, so no job ever opens or creates it.
        if (m_nextOffset < size) {
            block.file = m_file;
            block.offset = m_nextOffset;
            int64_t left = size - m_nextOffset;
            block.length = static_cast<int32_t>(left < kPackageBlockSize ? left : kPackageBlockSize);
            // The block at offset 3B uses checks[3].
            block.check = entry.checks[static_cast<size_t>(m_nextOffset / kPackageBlockSize)];
            m_nextOffset += block.length;
            m_progress->done.fetch_add(block.length);
            return true;
        }
        ++m_file;
        m_nextOffset = 0;
        // The next file's folder is made as the file is first reached, before any job opens it.
        if (m_file < m_manifest.entries.size()) {
            MakeFolderFor(m_folder + m_manifest.entries[m_file].name);
        }
    }
    return false;
}

bool CPackageWorker::Run(std::string& error)
{
    error.clear();
    // Progress starts from zero on each run.
    m_progress->total.store(static_cast<int64_t>(m_manifest.header.total));
    m_progress->done.store(0);
    // Every file is written inside the package's folder as it resolves now:
    // a link planted below it must not carry a write elsewhere.
    m_realFolder = RealPath(m_folder);
    if (m_realFolder.empty()) {
        error = m_folder + ": " + strerror(errno);
        return false;
    }
    // NextBlock makes folders only when it moves on to the next file, so the first file's folder
    // is made here.
    if (!m_manifest.entries.empty())
        MakeFolderFor(m_folder + m_manifest.entries[0].name);
    RunUntilIdle();
    // Collected after every job has finished. Each job keeps its own comma-separated list.
    for (Job* job : m_jobs)
        if (!job->Error().empty())
            AppendToCommaList(error, job->Error());
    // A cancel from outside leaves no text: nobody needs to be told.
    return m_allGood && !Failed();
}

// Closes the descriptor, ends the rewrite, then removes the file only if this job created or wrote
// it. An untouched file stays even after a failure.
void CPackageWorker::Job::CloseFile(bool deleteIfModified)
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (m_rewriting) {
        EndChartFileRewrite(m_fileId);
        m_rewriting = false;
    }
    if (deleteIfModified && m_modified && !m_localPath.empty())
        unlink(m_localPath.c_str());
    m_modified = false;
    m_fileIndex = SIZE_MAX;
}

bool CPackageWorker::Job::OpenFile(size_t index)
{
    CloseFile(false);
    // Builds the remote path: header folder "pkg" and entry "a.rlt" give "/pkg/a.rlt", and an
    // empty folder gives "/a.rlt".
    const CPackageEntry& entry = m_worker.m_manifest.entries[index];
    m_fileIndex = index;
    m_localPath = m_worker.m_folder + entry.name;
    m_remotePath = m_worker.m_manifest.header.folder;
    if (m_remotePath.empty() || m_remotePath.back() != '/')
        m_remotePath += '/';
    m_remotePath += entry.name;
    if (m_remotePath.front() != '/')
        m_remotePath.insert(m_remotePath.begin(), '/');

    // Checked before any open, so nothing is created outside the package folder.
    if (!m_worker.IsInsideFolder(m_localPath)) {
        Fail(m_localPath + ": outside the package's folder");
        return false;
    }
    // O_NOFOLLOW: a link planted in the package folder must not redirect writes.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    // A file this install creates counts as modified: a failure removes it,
    // so an empty copy never makes the package look installed.
    m_fd = open(m_localPath.c_str(), flags | O_EXCL, 0666);
    if (m_fd >= 0) {
        m_modified = true;
        return true;
    }
    // An existing file opens without O_EXCL and stays unmodified until one of its blocks differs.
    m_fd = open(m_localPath.c_str(), flags, 0666);
    // Open fails on a link (because of O_NOFOLLOW) or on a folder. The folder case is handled by
    // rmdir, which removes only an empty folder. If the recreation fails, errno from that open is
    // reported.
    if (m_fd < 0) {
        struct stat st;
        if (lstat(m_localPath.c_str(), &st) == 0) {
            // Something else is in the way (a link, an empty folder): replace it.
            if (S_ISDIR(st.st_mode))
                rmdir(m_localPath.c_str());
            else
                unlink(m_localPath.c_str());
            m_fd = open(m_localPath.c_str(), flags | O_EXCL, 0666);
            m_modified = m_fd >= 0;
        }
    }
    if (m_fd < 0) {
        Fail(m_localPath + ": " + strerror(errno));
        return false;
    }
    return true;
}

// Asked once per open file and identified by the descriptor's device and inode, not by its path. A
// refusal fails the block.
bool CPackageWorker::Job::BeginRewrite()
{
    if (m_rewriting)
        return true;
    m_fileId = FileIdOfDescriptor(m_fd);
    if (!BeginChartFileRewrite(m_fileId)) {
        Fail(m_localPath + ": the map is open and cannot be updated now");
        return false;
    }
    m_rewriting = true;
    return true;
}

// Folds the previous block's result into m_allGood before taking the next block. One failed block
// stops every job.
bool CPackageWorker::Job::GetJob()
{
    CPackageWorker& w = m_worker;
    w.m_allGood = w.m_allGood && m_result;
    m_result = true;
    m_hasBlock = false;
    if (!w.m_allGood)
        w.SetFailure();
    if (w.Failed()) {
        CloseFile(true);
        return false;
    }
    if (!w.NextBlock(m_block)) {
        CloseFile(false);
        return false;
    }
    // When OpenFile fails, m_hasBlock stays false and DoJob returns without work. The text is
    // already recorded.
    if (m_block.file != m_fileIndex && !OpenFile(m_block.file)) {
        // Reported by the next take, which sets the failure flag.
        return true;
    }
    m_hasBlock = true;
    return true;
}

void CPackageWorker::Job::DoJob()
{
    // No text here: OpenFile has already recorded one.
    if (!m_hasBlock || m_fd < 0) {
        m_result = false;
        return;
    }
    const CPackageEntry& entry = m_worker.m_manifest.entries[m_block.file];
    uint8_t* buffer = m_buffer.get();
    // A local block whose checksum matches is neither downloaded nor written, so a file already
    // installed is only read. A short read counts as a mismatch.
    ssize_t got = pread(m_fd, buffer, static_cast<size_t>(m_block.length), m_block.offset);
    bool good = got == m_block.length && PackageBlockSum(buffer, static_cast<size_t>(got)) == m_block.check;
    if (!good) {
        // Any count other than the exact length fails the block.
        int32_t read = m_web->ReadRange(m_remotePath.c_str(), m_block.offset, m_block.length, buffer);
        if (read != m_block.length) {
            std::string text = m_web->GetErrorText();
            if (text.empty())
                FormatLongString(text, "%s: the server sent too few bytes",
                                 PackageTextForDisplay(entry.name).c_str());
            // A cancel leaves no text: the caller reports it.
            if (!m_worker.Failed())
                Fail(text);
            else
                m_result = false;
            return;
        }
        // The downloaded data is checked too. Data that does not match is never written.
        if (PackageBlockSum(buffer, static_cast<size_t>(read)) != m_block.check) {
            std::string text;
            FormatLongString(text, "The downloaded data of %s is damaged (block at byte %lld)",
                             PackageTextForDisplay(entry.name).c_str(),
                             static_cast<long long>(m_block.offset));
            Fail(text);
            return;
        }
        // Only now does the local copy change; a failure before this point
        // leaves it as it was.
        if (!BeginRewrite())
            return;
        m_modified = true;
        size_t written = 0;
        // Loops over partial writes and EINTR. A write of zero bytes is reported as ENOSPC.
        while (written < static_cast<size_t>(read)) {
            ssize_t n = pwrite(m_fd, buffer + written, static_cast<size_t>(read) - written,
                               m_block.offset + static_cast<int64_t>(written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                Fail(m_localPath + ": " + strerror(n < 0 ? errno : ENOSPC));
                return;
            }
            written += static_cast<size_t>(n);
        }
    }
    // The file's last block: a local copy that was longer keeps no stale tail.
    if (m_block.offset + m_block.length == static_cast<int64_t>(entry.size)) {
        // Example: entry size 1000 with an old copy of 1200 bytes is cut to 1000. This happens on
        // the block ending at 1000, even when that block matched.
        struct stat st;
        if (fstat(m_fd, &st) == 0 && st.st_size > static_cast<off_t>(entry.size)) {
            if (!BeginRewrite())
                return;
            m_modified = true;
            if (ftruncate(m_fd, static_cast<off_t>(entry.size)) != 0) {
                Fail(m_localPath + ": " + strerror(errno));
                return;
            }
        }
    }
    // A block that matched locally also ends here, reported as good.
    m_result = true;
}

// Installs into the manifest's own folder, so files land beside the manifest.
bool PackageInstall(const std::string& path, CWebProgress* progress, std::atomic<bool>* failure,
                    std::string& error)
{
    CPackageManifest manifest;
    if (!ReadPackageManifestFile(path, manifest, error))
        return false;
    std::unique_ptr<CPackageWorker> worker =
        MakeWorkerPool<CPackageWorker>(std::move(manifest), PathDirectory(path), progress, failure);
    return worker->Run(error);
}
