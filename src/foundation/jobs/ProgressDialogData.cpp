/*
 * Implements the locked parts of the job record and its thread. StartThread runs the job and then
 * MarkDone on a new thread, or marks the record done at once when no thread can be made, so a
 * watcher waiting on IsDone or WaitDone ends either way.
 */
#include "foundation/jobs/ProgressDialogData.h"

#include <atomic>
#include <exception>
#include <new>
#include <system_error>

void CProgressDialogData::SetMessage(const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_message = message;
    m_hasMessage = true;
}

bool CProgressDialogData::TakeMessage(std::string& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasMessage)
        return false;
    out = std::move(m_message);
    m_message.clear();
    m_hasMessage = false;
    return true;
}

void CProgressDialogData::SetErrorText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorText = text;
}

std::string CProgressDialogData::GetErrorText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorText;
}

void CProgressDialogData::MarkDone()
{
    {
        // Storing under the lock stops WaitDone, which tests the flag under the same lock, from
        // testing just before the store and then sleeping through the notify.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done.store(true, std::memory_order_release);
    }
    m_doneSignal.notify_all();
}

bool CProgressDialogData::WaitDone(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_doneSignal.wait_for(lock, limit, [this] { return m_done.load(std::memory_order_acquire); });
}

namespace {
std::atomic<bool> g_failThreadStarts{false};
}

void CProgressDialogData::FailThreadStartsForTesting(bool fail)
{
    g_failThreadStarts.store(fail);
}

bool CProgressDialogData::StartThread(std::function<void(CProgressDialogData&)> job, std::string* why)
{
    const char* failure = nullptr;
    try {
        // The test hook fails the same way the std::thread constructor does.
        if (g_failThreadStarts.load())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        m_thread = std::thread([this, job = std::move(job)] {
            if (job)
                job(*this);
            MarkDone();
        });
        return true;
    } catch (const std::system_error& error) {
        try {
            if (why)
                *why = error.code().message();
        } catch (const std::bad_alloc&) {
            // Building the reason can itself run out of memory, and `why` then gets this fixed
            // text.
            failure = "out of memory";
        }
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    }
    if (why && failure)
        *why = failure;
    try {
        SetErrorText("Could not start the background task.");
    } catch (const std::bad_alloc&) {
    }
    SetSucceeded(false);
    // The record is marked done on failure too, so a watching dialog ends and shows the error
    // text.
    MarkDone();
    return false;
}

void CProgressDialogData::NoteFault(EFault fault)
{
    EFault none = EFault::kNone;
    // Only the first fault is kept: once the value is not kNone the exchange fails. Cancel runs
    // every time.
    m_fault.compare_exchange_strong(none, fault, std::memory_order_acq_rel);
    Cancel();
}

void CProgressDialogData::Join()
{
    // A thread cannot join itself, so a call from the job thread leaves it as it is.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}
