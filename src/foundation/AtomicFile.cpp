#include "foundation/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// umask can only be read by setting it, which would open a window in which
// another thread creates world-writable files; so it is read once, while the
// process is still single-threaded (static initialisation, before main).
mode_t ReadUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

std::atomic<mode_t> gProcessUmask{ReadUmask()};

// The writer's temporary files are ".<name>.tessa-tmp-" and twelve small
// letters and digits: hidden, and of a form no person gives a file, so that
// the start-up sweep removes nothing of the user's.
constexpr char kTempMarker[] = ".tessa-tmp-";
constexpr size_t kTempMarkerLength = sizeof kTempMarker - 1;
constexpr size_t kTempTokenLength = 12;
// The longest file name the file systems take; a long target's name is cut
// short in its temporary's name rather than failing the save.
constexpr size_t kMaxFileNameLength = 255;
constexpr size_t kMaxTempBaseLength = kMaxFileNameLength - 1 - kTempMarkerLength - kTempTokenLength;
constexpr char kTokenAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

bool IsTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Random bytes come from the kernel; should that fail, from the library's device.
std::string MakeTempToken()
{
    unsigned char bytes[kTempTokenLength];
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        std::random_device device;
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    std::string token(kTempTokenLength, 'a');
    for (size_t i = 0; i < kTempTokenLength; ++i)
        token[i] = kTokenAlphabet[bytes[i] % (sizeof kTokenAlphabet - 1)];
    return token;
}

// The tokens of the temporary files this process has open: a sweep running
// beside the writers leaves them alone. Never destroyed, so a writer ended
// by a static destructor at exit still finds them.
struct CLiveTokens
{
    std::mutex mutex;
    std::set<std::string> tokens;
};

CLiveTokens& LiveTokens()
{
    static CLiveTokens* live = new CLiveTokens;
    return *live;
}

// A token not in use in this process, taken until ReleaseToken.
std::string TakeToken()
{
    for (;;) {
        std::string token = MakeTempToken();
        CLiveTokens& live = LiveTokens();
        std::lock_guard<std::mutex> lock(live.mutex);
        if (live.tokens.insert(token).second)
            return token;
    }
}

void ReleaseToken(const std::string& token)
{
    CLiveTokens& live = LiveTokens();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.tokens.erase(token);
}

std::string TokenOf(const std::string& name)
{
    return name.substr(name.size() - kTempTokenLength);
}

} // namespace

bool IsAtomicWriterTempName(const std::string& name)
{
    const size_t minimum = 2 + kTempMarkerLength + kTempTokenLength;
    if (name.size() < minimum || name.size() > kMaxFileNameLength || name[0] != '.' ||
        name.find('/') != std::string::npos)
        return false;
    const size_t at = name.size() - kTempTokenLength - kTempMarkerLength;
    if (name.compare(at, kTempMarkerLength, kTempMarker) != 0)
        return false;
    for (size_t i = at + kTempMarkerLength; i < name.size(); ++i)
        if (!IsTokenCharacter(name[i]))
            return false;
    return true;
}

bool RemoveAtomicWriterLeftover(int dir, const std::string& name)
{
    if (!IsAtomicWriterTempName(name))
        return false;
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::getuid())
        return false;
    // Held while removing: a writer of this process cannot take the token
    // between the look and the removal.
    CLiveTokens& live = LiveTokens();
    std::lock_guard<std::mutex> lock(live.mutex);
    return live.tokens.count(TokenOf(name)) == 0 && ::unlinkat(dir, name.c_str(), 0) == 0;
}

mode_t ProcessUmask()
{
    return gProcessUmask.load(std::memory_order_relaxed);
}

void RememberProcessUmask()
{
    gProcessUmask.store(ReadUmask(), std::memory_order_relaxed);
}

CAtomicFileWriter::~CAtomicFileWriter()
{
    Abort();
}

bool CAtomicFileWriter::Fail(const char* what)
{
    m_error = std::string(what) + ": " + std::strerror(errno);
    m_failed = true;
    return false;
}

bool CAtomicFileWriter::Open(const std::string& path)
{
    Abort();
    m_error.clear();
    m_failed = false;
    m_target = path;
    // Named by the writer itself rather than by mkstemp, whose names can be
    // any letters: the start-up sweep must tell its files from the user's.
    const size_t slash = path.rfind('/');
    const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (base.empty() || base == "." || base == "..") {
        errno = EISDIR;
        return Fail("cannot create a temporary file");
    }
    const std::string prefix =
        path.substr(0, path.size() - base.size()) + "." + base.substr(0, kMaxTempBaseLength) + kTempMarker;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        m_token = TakeToken();
        m_temp = prefix + m_token;
        fd = ::open(m_temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            DropTemp(false);
            errno = error;
            if (error != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return Fail("cannot create a temporary file");
    // Made 0600; a replaced file keeps its own permission bits (a store the
    // user made private stays so), a new one gets the usual ones. The old
    // file is looked at, not what a link in its place points to, and never
    // lends the new one a setuid, setgid or sticky bit.
    struct stat existing;
    if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        fchmod(fd, existing.st_mode & 0777);
    else
        fchmod(fd, 0666 & ~ProcessUmask());
    m_file = fdopen(fd, "wb");
    if (!m_file) {
        const int error = errno;
        ::close(fd);
        DropTemp(true);
        errno = error;
        return Fail("cannot open the temporary file");
    }
    return true;
}

namespace {
// Tests run as root, where no folder refuses a write: they fail writes here.
std::atomic<bool> gFailWrites{false};
} // namespace

void CAtomicFileWriter::SetWriteFailureForTesting(bool on)
{
    gFailWrites = on;
}

bool CAtomicFileWriter::Write(const void* data, size_t size)
{
    if (!m_file || m_failed)
        return false;
    if (gFailWrites) {
        errno = ENOSPC;
        return Fail("write failed");
    }
    if (size && std::fwrite(data, 1, size, m_file) != size)
        return Fail("write failed");
    return true;
}

bool CAtomicFileWriter::Commit()
{
    if (!m_file) {
        if (m_error.empty())
            m_error = "file not open";
        return false;
    }
    bool ok = !m_failed && !std::ferror(m_file);
    if (ok && std::fflush(m_file) != 0)
        ok = Fail("flush failed");
    if (ok && fsync(fileno(m_file)) != 0)
        ok = Fail("sync failed");
    if (std::fclose(m_file) != 0 && ok)
        ok = Fail("close failed");
    m_file = nullptr;
    if (ok && std::rename(m_temp.c_str(), m_target.c_str()) != 0)
        ok = Fail("rename failed");
    DropTemp(!ok);
    if (!ok)
        return false;
    // Make the rename itself durable.
    int dfd = ::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return true;
}

int CAtomicFileWriter::Descriptor()
{
    return m_file ? fileno(m_file) : -1;
}

void CAtomicFileWriter::Abort()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    DropTemp(true);
}

void CAtomicFileWriter::DropTemp(bool remove)
{
    if (remove && !m_temp.empty())
        unlink(m_temp.c_str());
    // Only once the file is gone: until then the sweep must leave it alone.
    if (!m_token.empty())
        ReleaseToken(m_token);
    m_temp.clear();
    m_token.clear();
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* error)
{
    CAtomicFileWriter w;
    bool ok = w.Open(path) && w.Write(data, size) && w.Commit();
    if (!ok && error)
        *error = w.Error();
    return ok;
}
