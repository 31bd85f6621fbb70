#include "app/shell/SaveFailures.h"

#include "foundation/notify/StatusLine.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

// All failures share one condition: a newer one never hides an older.
const char* const kStatusKey = "save";

// Losing the user's own data costs the most.
const char* const kOrder[] = {"marks and routes", "tracks", "chart view", "settings"};

std::ptrdiff_t Rank(const std::string& what)
{
    return std::find(std::begin(kOrder), std::end(kOrder), what) - std::begin(kOrder);
}

// "The marks and routes, the tracks and the settings could not be saved:
// disk full", one sentence for each cause.
template <class Failures> std::string StatusText(const Failures& byStore)
{
    const std::vector<std::pair<std::string, std::string>> failures(byStore.begin(), byStore.end());
    std::string text;
    std::vector<bool> told(failures.size());
    for (size_t i = 0; i < failures.size(); ++i) {
        if (told[i])
            continue;
        std::vector<std::string> names;
        for (size_t j = i; j < failures.size(); ++j)
            if (!told[j] && failures[j].second == failures[i].second) {
                told[j] = true;
                names.push_back(failures[j].first);
            }
        text += text.empty() ? "The " : "; the ";
        for (size_t n = 0; n < names.size(); ++n)
            text += (n == 0 ? "" : n + 1 < names.size() ? ", the " : " and the ") + names[n];
        text += " could not be saved: " + failures[i].second;
    }
    return text;
}

} // namespace

bool CSaveFailures::CUsersDataFirst::operator()(const std::string& a, const std::string& b) const
{
    const auto rankA = Rank(a), rankB = Rank(b);
    return rankA != rankB ? rankA < rankB : a < b;
}

CSaveFailures& CSaveFailures::Get()
{
    static CSaveFailures failures;
    return failures;
}

void CSaveFailures::Failed(const std::string& what, const std::string& why)
{
    auto found = m_told.find(what);
    if (found == m_told.end() || found->second != why)
        std::fprintf(stderr, "The %s could not be saved: %s\n", what.c_str(), why.c_str());
    const bool more = found == m_told.end();
    m_told[what] = why;
    // Raised at every failure, so other messages never keep it out of sight
    // for long; one more store that fails is news.
    RaiseStatusCondition(kStatusKey, StatusText(m_told), more);
}

void CSaveFailures::Saved(const std::string& what)
{
    if (!m_told.erase(what))
        return;
    if (m_told.empty())
        ReleaseStatusCondition(kStatusKey);
    else
        RaiseStatusCondition(kStatusKey, StatusText(m_told));
}

void CSaveFailures::ClearForTesting()
{
    m_told.clear();
    ReleaseStatusCondition(kStatusKey);
}

std::string CSaveFailures::List() const
{
    std::string list;
    for (const auto& [what, why] : m_told)
        list += (list.empty() ? "the " : ", the ") + what;
    return list;
}
