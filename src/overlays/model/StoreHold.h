#pragma once
// A store that must not be saved over until the next start, and why.
#include <string>

class CStoreHold
{
public:
    // Allocates only to keep the reason; without the memory for it a preset
    // one is told.
    void Hold(const char* why) noexcept
    {
        m_held = true;
        try {
            m_why = why;
        } catch (...) {
            m_why.clear();
        }
    }
    const char* Why() const noexcept
    {
        if (!m_held)
            return nullptr;
        return m_why.empty() ? "it is held until the next start" : m_why.c_str();
    }
    // Tests start afresh as a new start would.
    void Release() noexcept
    {
        m_held = false;
        m_why.clear();
    }

private:
    bool m_held = false;
    std::string m_why;
};
