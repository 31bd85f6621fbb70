#include "app/shell/SaveFailures.h"

#include "foundation/notify/StatusLine.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

// All failures share one condition: a newer one never hides an older.
const char* const kStatusKey = "save";

// The user's own data first: losing it costs the most.
const char* const kOrder[] = {"marks and routes", "tracks", "chart view", "settings"};

using Failure = std::pair<std::string, std::string>;

std::vector<Failure> InOrder(const std::map<std::string, std::string>& told)
{
    auto rank = [](const std::string& what) {
        return std::find(std::begin(kOrder), std::end(kOrder), what) - std::begin(kOrder);
    };
    std::vector<Failure> failures(told.begin(), told.end());
    // Stable: names not listed follow in their own order.
    std::stable_sort(failures.begin(), failures.end(),
                     [&](const Failure& a, const Failure& b) { return rank(a.first) < rank(b.first); });
    return failures;
}

// "The marks and routes, the tracks and the settings could not be saved:
// disk full", one sentence for each cause.
std::string StatusText(const std::vector<Failure>& failures)
{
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
    RaiseStatusCondition(kStatusKey, StatusText(InOrder(m_told)), more);
}

void CSaveFailures::Saved(const std::string& what)
{
    if (!m_told.erase(what))
        return;
    if (m_told.empty())
        ReleaseStatusCondition(kStatusKey);
    else
        RaiseStatusCondition(kStatusKey, StatusText(InOrder(m_told)));
}

void CSaveFailures::ClearForTesting()
{
    m_told.clear();
    ReleaseStatusCondition(kStatusKey);
}

std::string CSaveFailures::List() const
{
    std::string list;
    for (const auto& [what, why] : InOrder(m_told))
        list += (list.empty() ? "the " : ", the ") + what;
    return list;
}
