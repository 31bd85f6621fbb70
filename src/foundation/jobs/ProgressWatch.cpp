/*
 * Drives one job's progress dialog without widgets. Start shows the message and keeps the machine
 * awake. Each OnTimer copies the record's counters, message and reset into the view. Once the
 * record is done, End shows any error, joins the thread, lets the machine sleep, disables Cancel
 * and runs the continuations with the result code.
 */
#include "foundation/jobs/ProgressWatch.h"

#include "foundation/dialogs/MessageBox.h"

#include <new>

CProgressWatch::CProgressWatch(std::shared_ptr<CProgressDialogData> data, std::string message,
                               IProgressView* view)
    : m_data(std::move(data)), m_message(std::move(message)), m_view(view)
{
    m_dcb.TakeOverPendingList();
}

CProgressWatch::~CProgressWatch()
{
    // A dialog dropped before its job ended must not leave the thread running
    // unjoined; the continuations it still holds go without running.
    if (!m_ended && m_data) {
        m_data->Cancel();
        m_data->Join();
    }
}

void CProgressWatch::Start()
{
    if (m_view) {
        m_view->ShowMessage(m_message);
        m_view->ShowTimeLabel(false);
        m_view->SetTimeText("");
    }
    m_awake.Acquire(m_message);
}

void CProgressWatch::Cancel()
{
    m_data->Cancel();
}

bool CProgressWatch::OnTimer() noexcept
{
    if (m_ended)
        return true;
    // After a fault the job is already cancelled, so ticks stop touching the view and only wait
    // for the record to be done.
    if (m_data->Fault() == CProgressDialogData::EFault::kNone) {
        try {
            Show();
        } catch (const std::bad_alloc&) {
            m_data->NoteFault(CProgressDialogData::EFault::kOutOfMemory);
        } catch (...) {
            m_data->NoteFault(CProgressDialogData::EFault::kError);
        }
    }
    if (!m_data->IsDone())
        return false;
    End();
    return true;
}

void CProgressWatch::Abandon(CProgressDialogData::EFault fault) noexcept
{
    if (m_ended)
        return;
    m_data->NoteFault(fault);
    // NoteFault has cancelled the job, so this join waits for the job to notice the cancel and
    // return.
    m_data->Join();
    End();
}

void CProgressWatch::Show()
{
    // The counters are read without the lock because each is an atomic written by the job or a web
    // client.
    CProgressEstimate::Update update =
        m_estimate.Tick(m_data->progress.done.load(), m_data->progress.total.load());
    if (m_view && update.has_bar)
        m_view->SetBar(update.bar);
    if (m_view && update.has_estimate) {
        m_view->ShowTimeLabel(true);
        m_view->SetTimeText(update.text);
    }

    std::string message;
    if (m_data->TakeMessage(message) && m_view)
        m_view->ShowMessage(message);

    if (m_data->TakeReset()) {
        m_estimate.Reset();
        if (m_view) {
            m_view->ShowTimeLabel(false);
            m_view->SetTimeText("");
            // A new phase drops the old estimate and its text, and the bar shows full until the
            // next update sets it.
            m_view->SetBar(1.0);
        }
    }
}

void CProgressWatch::FinishBlocking()
{
    if (m_ended)
        return;
    m_data->Join();
    End();
}

void CProgressWatch::End() noexcept
{
    // Set first, so a later tick, Abandon, FinishBlocking or the destructor neither ends nor joins
    // again.
    m_ended = true;
    // The code is -1 whenever the job was cancelled, a fault included, and 0 otherwise, even when
    // the job failed; a failure reaches the user only as the error text.
    int32_t code = m_data->IsCancelled() ? -1 : 0;
    try {
        std::string error = m_data->GetErrorText();
        if (m_data->parent && !error.empty())
            ShowOKMessage(m_data->parent, error, "Error");
    } catch (...) {
        // Without memory for the box the job still ends.
    }
    // Joined before the continuations run, so they never see a job still running.
    m_data->Join();
    try {
        m_awake.Release();
    } catch (...) {
    }
    try {
        if (m_view)
            m_view->DisableCancel();
    } catch (...) {
    }
    try {
        m_dcb.EndDialog(code);
    } catch (...) {
        // A continuation that failed must not take the dialog's timer with it;
        // each continuation answers for its own failures.
    }
}
