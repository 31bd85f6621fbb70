#include "foundation/notify/ShownNotifications.h"

#include "foundation/AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kPrefix[] = "notifications-";
// Far more than the alarms that can stand at once; a larger file is not ours.
constexpr size_t kMaxFileBytes = 64 * 1024;
constexpr size_t kMaxServerName = 32;

// A folder of this user that nobody else may enter, not a link.
bool IsPrivateFolder(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

template <typename T> bool ParseNumber(std::string_view digits, T& value)
{
    // As written here: decimal, no sign, no leading zero.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos ||
        (digits.size() > 1 && digits[0] == '0'))
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
}

// A unique bus name as the bus daemon gives them: ":" and numbers separated by dots.
bool IsUniqueName(std::string_view name)
{
    if (name.size() < 4 || name.size() > kMaxServerName || name[0] != ':')
        return false;
    name.remove_prefix(1);
    size_t dots = 0;
    char before = '.';
    for (char c : name) {
        if (c == '.') {
            if (before == '.')
                return false;
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
        before = c;
    }
    return dots >= 1 && before != '.';
}

// The process a name of the folder belongs to: its list, or the writer's
// temporary copy of it (`temp`) that a kill left.
bool OwnerOf(const std::string& name, pid_t& pid, bool& temp)
{
    // The writer's copy is ".<list>.tessa-tmp-..."; the list itself has no dot.
    temp = IsAtomicWriterTempName(name);
    std::string_view rest(name);
    if (temp)
        rest.remove_prefix(1);
    if (rest.substr(0, sizeof kPrefix - 1) != kPrefix)
        return false;
    rest.remove_prefix(sizeof kPrefix - 1);
    const size_t dot = rest.find('.');
    if ((dot != std::string_view::npos) != temp)
        return false;
    int number = 0;
    if (!ParseNumber(rest.substr(0, dot), number) || number <= 0)
        return false;
    pid = number;
    return true;
}

bool IsGone(pid_t pid)
{
    // A file with this process's id is an earlier process's: this one has
    // written nothing yet.
    return pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH);
}

// The whole content of a plain file of this user, at most kMaxFileBytes.
bool ReadSmallFile(int dir, const char* name, std::string& text)
{
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st = {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && st.st_size >= 0 &&
              size_t(st.st_size) <= kMaxFileBytes;
    if (ok) {
        text.resize(kMaxFileBytes + 1);
        size_t got = 0;
        for (ssize_t n = 0; got < text.size(); got += size_t(n)) {
            n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) {
                n = 0;
                continue;
            }
            if (n <= 0) {
                ok = n == 0;
                break;
            }
        }
        text.resize(got);
        ok = ok && got <= kMaxFileBytes;
    }
    close(fd);
    return ok;
}

} // namespace

std::string ShownNotificationsFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st = {};
    if (!runtime || runtime[0] != '/' || lstat(runtime, &st) != 0 || !IsPrivateFolder(st))
        return std::string();
    std::string folder(runtime);
    if (folder.back() != '/')
        folder += '/';
    return folder + "tessaroute";
}

std::string ShownNotificationsText(const std::vector<CShownNotification>& shown)
{
    std::string text;
    for (const CShownNotification& n : shown)
        text += n.server + ' ' + std::to_string(n.id) + '\n';
    return text;
}

bool ParseShownNotifications(const std::string& text, std::vector<CShownNotification>& shown)
{
    shown.clear();
    if (text.size() > kMaxFileBytes || (!text.empty() && text.back() != '\n'))
        return false;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(line.size() + 1);
        const size_t space = line.find(' ');
        CShownNotification n;
        if (space == std::string_view::npos || !IsUniqueName(line.substr(0, space)) ||
            !ParseNumber(line.substr(space + 1), n.id) || n.id == 0) {
            shown.clear();
            return false;
        }
        n.server = std::string(line.substr(0, space));
        shown.push_back(std::move(n));
    }
    return true;
}

CShownNotificationsFile::CShownNotificationsFile(std::string folder) : m_folder(std::move(folder))
{
    if (!m_folder.empty())
        m_path = m_folder + "/" + kPrefix + std::to_string(getpid());
}

void CShownNotificationsFile::Keep(const std::vector<CShownNotification>& shown)
{
    if (m_path.empty())
        return;
    const std::string text = ShownNotificationsText(shown);
    if (text == m_written)
        return;
    if (text.empty()) {
        Remove();
        return;
    }
    struct stat st = {};
    if (mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    if (lstat(m_folder.c_str(), &st) != 0 || !IsPrivateFolder(st))
        return;
    std::string error;
    if (WriteFileAtomically(m_path, text, &error)) {
        m_written = text;
        m_failureTold = false;
    } else if (!m_failureTold) {
        // Only the next start's cleaning up depends on it: told once, tried again at every change.
        std::fprintf(stderr, "The list of shown alarms could not be kept in %s: %s\n", m_path.c_str(),
                     error.c_str());
        m_failureTold = true;
    }
}

void CShownNotificationsFile::Remove()
{
    if (m_path.empty())
        return;
    unlink(m_path.c_str());
    m_written.clear();
}

std::vector<CShownNotification> CShownNotificationsFile::TakeLeftOver()
{
    std::vector<CShownNotification> all;
    if (m_folder.empty())
        return all;
    const int dir = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return all;
    struct stat st = {};
    DIR* listing = fstat(dir, &st) == 0 && IsPrivateFolder(st) ? fdopendir(dup(dir)) : nullptr;
    std::vector<std::string> gone;
    if (listing) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            pid_t pid = 0;
            bool temp = false;
            if (OwnerOf(name, pid, temp) && IsGone(pid))
                gone.push_back(name);
        }
        closedir(listing);
    }
    for (const std::string& name : gone) {
        pid_t pid = 0;
        bool temp = false;
        std::string text;
        std::vector<CShownNotification> shown;
        if (OwnerOf(name, pid, temp) && !temp && ReadSmallFile(dir, name.c_str(), text) &&
            ParseShownNotifications(text, shown))
            all.insert(all.end(), shown.begin(), shown.end());
        // Whatever it held: a link or a file that is no list goes too.
        unlinkat(dir, name.c_str(), 0);
    }
    close(dir);
    return all;
}
