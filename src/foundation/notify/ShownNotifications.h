#pragma once
// The desktop notifications this process shows, kept in a small file in the
// user's runtime folder. Alarms are critical notifications: they stay on the
// desktop until closed, so the next start closes those a killed run left.
// One file per process, named by its process id: a start takes only the
// files of processes that are gone, never those of another running copy.
#include <cstdint>
#include <string>
#include <vector>

struct CShownNotification
{
    std::string server; // the unique bus name of the server that showed it (":1.42")
    uint32_t id = 0;    // the server's id of it
};

// "$XDG_RUNTIME_DIR/tessaroute" when XDG_RUNTIME_DIR names a folder of this
// user that nobody else may enter; "" otherwise (nothing is kept then).
std::string ShownNotificationsFolder();

// The text of a list: one ":<n>.<n> <id>" line each. Parse refuses the whole
// text (false) when any line has another form.
std::string ShownNotificationsText(const std::vector<CShownNotification>& shown);
bool ParseShownNotifications(const std::string& text, std::vector<CShownNotification>& shown);

class CShownNotificationsFile
{
public:
    // An empty folder keeps nothing.
    explicit CShownNotificationsFile(std::string folder);

    // Writes the list as a whole when it differs from the one written last;
    // an empty list removes the file.
    void Keep(const std::vector<CShownNotification>& shown);
    // Removes this process's file (a clean end).
    void Remove();
    // Reads and removes the files of processes that are gone, and the one an
    // earlier process with this process's id left; a file that is too large,
    // not a plain file of this user or not a list gives nothing. Call before
    // the first Keep.
    std::vector<CShownNotification> TakeLeftOver();

    const std::string& Path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
    std::string m_written;
    bool m_failureTold = false;
};
