/*
 * A Qt dialog that serves as the view of its own CProgressWatch. Open starts the watch and
 * schedules a 250 ms single-shot tick, and each tick that wants more schedules the next. The tick
 * that ends the job hides the dialog and queues its deletion, so the dialog manages its own
 * lifetime.
 */
#include "foundation/jobs/progress_dialog.h"

#include "foundation/dialogs/DialogViews.h"
#include "foundation/jobs/ProgressJobs.h"
#include "ui_progress_dialog.h"

#include <QTimer>
#include <cmath>
#include <new>

progress_dialog::progress_dialog(QWidget* parent, std::shared_ptr<CProgressDialogData> data,
                                 const std::string& message)
    : QDialog(parent), m_ui(std::make_unique<Ui::progress_dialog>()), m_watch(std::move(data), message, this)
{
    // setupUi runs after the watch is built; that order works because the watch touches its view
    // only from Start on.
    m_ui->setupUi(this);
    // Closing must not delete the dialog: only the final tick deletes it, after the job has ended.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The message names packages and files.
    ShowLiterally(m_ui->lab_message);
    connect(m_ui->btn_cancel, &QPushButton::clicked, this, &progress_dialog::onCancel);
}

progress_dialog::~progress_dialog() = default;

progress_dialog* CQtProgressDialogOpener::OpenProgressDialog(QWidget* parent,
                                                             std::shared_ptr<CProgressDialogData> data,
                                                             const std::string& message)
{
    auto* dialog = new progress_dialog(parent, std::move(data), message);
    // The dialog deletes itself once its job has ended, so the caller must not keep or delete this
    // pointer past that.
    dialog->Open();
    return dialog;
}

void progress_dialog::Open()
{
    // Started before show, so the first paint already has the message and no time estimate.
    m_watch.Start();
    if (parentWidget())
        setWindowModality(Qt::WindowModal);
    show();
    // Timers with this dialog as context die with it.
    QTimer::singleShot(250, this, [this] { onTimer(); });
}

void progress_dialog::onCancel()
{
    m_watch.Cancel();
}

void progress_dialog::reject()
{
    onCancel();
}

void progress_dialog::onTimer()
{
    // A slot: nothing may leave it into the event loop.
    if (!m_watch.OnTimer()) {
        // When the next tick cannot be scheduled, Abandon blocks until the cancelled job ends, and
        // the dialog then closes as on a normal end.
        try {
            QTimer::singleShot(250, this, [this] { onTimer(); });
            return;
        } catch (const std::bad_alloc&) {
            m_watch.Abandon(CProgressDialogData::EFault::kOutOfMemory);
        } catch (...) {
            m_watch.Abandon(CProgressDialogData::EFault::kError);
        }
    }
    try {
        hide();
        deleteLater();
    } catch (...) {
        // Left hidden, or at worst shown with its job ended.
    }
}

void progress_dialog::ShowMessage(const std::string& message)
{
    m_ui->lab_message->setText(QString::fromStdString(message));
}

void progress_dialog::SetBar(double fraction)
{
    // Maps 0..1 to 0..1000 with rounding; for example, 0.4567 gives 456.7 and then 457.
    m_ui->progress_bar->setValue(static_cast<int>(std::lround(fraction * 1000.0)));
}

void progress_dialog::ShowTimeLabel(bool shown)
{
    m_ui->lab_time_label->setVisible(shown);
}

void progress_dialog::SetTimeText(const std::string& text)
{
    m_ui->lab_time_remaining->setText(QString::fromStdString(text));
}

void progress_dialog::DisableCancel()
{
    m_ui->btn_cancel->setEnabled(false);
    // Painted now: the continuations that follow keep the event loop waiting.
    if (isVisible())
        repaint();
}

std::string progress_dialog::MessageText() const
{
    return m_ui->lab_message->text().toStdString();
}

std::string progress_dialog::TimeText() const
{
    return m_ui->lab_time_remaining->text().toStdString();
}

bool progress_dialog::TimeLabelShown() const
{
    // isHidden reports the label's own state, so the answer holds even while the dialog itself is
    // not shown.
    return !m_ui->lab_time_label->isHidden();
}

int progress_dialog::BarValue() const
{
    return m_ui->progress_bar->value();
}
