#include "app/shell/SaveFailures.h"

#include "foundation/notify/StatusLine.h"

#include <cstdio>

namespace {

std::string StatusKey(const std::string& what)
{
    return "save " + what;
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
    m_told[what] = why;
    // Raised at every failure, so other messages never keep it out of sight for long.
    RaiseStatusCondition(StatusKey(what), "The " + what + " could not be saved: " + why);
}

void CSaveFailures::Saved(const std::string& what)
{
    if (m_told.erase(what))
        ReleaseStatusCondition(StatusKey(what));
}

void CSaveFailures::ClearForTesting()
{
    for (const auto& [what, why] : m_told)
        ReleaseStatusCondition(StatusKey(what));
    m_told.clear();
}

std::string CSaveFailures::List() const
{
    std::string list;
    for (const auto& [what, why] : m_told)
        list += (list.empty() ? "the " : ", the ") + what;
    return list;
}
