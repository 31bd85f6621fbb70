#pragma once
// The saves that failed, told to the user until they succeed.
#include <map>
#include <string>

// What could not be saved: on stderr once per cause, and in the status line
// as one condition, naming every store that fails, that lasts until all are
// saved.
class CSaveFailures
{
public:
    static CSaveFailures& Get();
    // A failed save of `what`: the line shows it again, also after other messages.
    void Failed(const std::string& what, const std::string& why);
    void Saved(const std::string& what);
    bool Any() const { return !m_told.empty(); }
    bool Failing(const std::string& what) const { return m_told.count(what) != 0; }
    // "the marks and routes, the tracks" (empty when none failed): the marks
    // and routes first, then the tracks, the chart view and the settings.
    std::string List() const;
    void ClearForTesting();

private:
    // The user's own data first: the marks and routes, the tracks, the chart
    // view, the settings; anything else after them by name.
    struct CUsersDataFirst
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::map<std::string, std::string, CUsersDataFirst> m_told; // what: why
};
