/*
 * Opens the application's dialogs (message box, file, folders, print, page setup and colour
 * panels) without blocking and hands each result to the caller's answer callback, called at most
 * once from the dialog's finished signal. Each dialog sits over the window of the request's
 * parent, or over the main window when there is none. It is window-modal with a parent and
 * application-modal without one. Hints are the exception: they are non-modal and close at the next
 * press elsewhere. ApplyPageSetup and PageSetupOfPrinter translate a CPageSetup to and from a
 * QPrinter for the print and page setup panels. Each answer lives in a shared_ptr that the
 * finished handler moves out and clears before calling it.
 */
#include "foundation/dialogs/QtDialogPresenter.h"

#include "foundation/dialogs/DialogViews.h"
#include "foundation/dialogs/UIViewControllerWithDialog.h"
#include "foundation/dialogs/global_dialog_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

QWidget* WindowOf(QWidget* parent)
{
    // Without a parent (its window was closed) a dialog still opens over the
    // main window rather than wherever the window manager puts it.
    return parent ? parent->window() : DialogMainWindow();
}

// Closes a hint at the first press anywhere else in the application; the
// press goes on to its target, so the chart takes the tap that closed it.
class CHintCloser : public QObject
{
public:
    // Being a child of the box, the closer is destroyed together with it. Filtering at the
    // application level lets it see presses aimed at any window.
    explicit CHintCloser(QWidget* box) : QObject(box), m_box(box) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Returning false in every branch lets each event go on to its target, including the press
        // that closes the hint.
        if (type != QEvent::MouseButtonPress && type != QEvent::TouchBegin)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Ignored cases are objects that are not widgets, presses inside the hint's own window,
        // and presses while the hint is hidden.
        if (!widget || widget->window() == m_box || !m_box->isVisible())
            return false;
        // The filter is removed before the box closes, so one press closes the hint once and later
        // presses cost nothing.
        qApp->removeEventFilter(this);
        m_box->close();
        return false;
    }

private:
    QWidget* m_box;
};

} // namespace

void ApplyPageSetup(QPrinter& printer, const CPageSetup& page)
{
    double width = 0, height = 0;
    // When PaperSizePoints does not know the name, the printer keeps its page size, but
    // orientation and margins are still applied. The int casts truncate, so a width of 595.3
    // points becomes 595.
    if (PaperSizePoints(page.paper, width, height))
        printer.setPageSize(QPageSize(QSize(int(width), int(height)), QString::fromStdString(page.paper)));
    printer.setPageOrientation(page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(page.left, page.top, page.right, page.bottom), QPageLayout::Point);
}

CPageSetup PageSetupOfPrinter(const QPrinter& printer, const CPageSetup& fallback)
{
    CPageSetup page = fallback;
    const QPageLayout layout = printer.pageLayout();
    // The paper by its size: a named custom size and a standard one alike.
    const QSizeF size = layout.pageSize().size(QPageSize::Point);
    // Sorting the sides makes the match independent of orientation. Each name's width is compared
    // with the short side and its height with the long side, with a 2-point tolerance. Any size
    // that matches no name keeps the fallback's paper.
    const double shortSide = std::min(size.width(), size.height());
    const double longSide = std::max(size.width(), size.height());
    for (const char* name : {"A3", "A4", "A5", "B5", "Letter", "Legal", "Tabloid", "Executive"}) {
        double width = 0, height = 0;
        if (PaperSizePoints(name, width, height) && std::abs(width - shortSide) < 2 &&
            std::abs(height - longSide) < 2) {
            page.paper = name;
            break;
        }
    }
    page.landscape = layout.orientation() == QPageLayout::Landscape;
    const QMarginsF margins = layout.margins(QPageLayout::Point);
    // Margins that leave nothing to print keep the old ones.
    CPageSetup withMargins = page;
    withMargins.left = margins.left();
    withMargins.right = margins.right();
    withMargins.top = margins.top();
    withMargins.bottom = margins.bottom();
    // The margins are tried on a copy, so a rejected set leaves `page` with the paper and
    // orientation found above but with the fallback's margins.
    return PageMarginsFit(withMargins) ? withMargins : page;
}

void CQtDialogPresenter::ShowMessageBox(const CMessageBoxRequest& request, BoxAnswer answer)
{
    // Without a view a hint still belongs to the main window, above it.
    QWidget* parent = request.parent || !request.hint ? request.parent : DialogMainWindow();
    auto* box = new QMessageBox(WindowOf(parent));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setText(QString::fromStdString(request.title));
    box->setInformativeText(QString::fromStdString(request.text));
    // Titles and texts carry names from files, links and servers.
    ShowLiterally(box);
    if (request.hint)
        box->setWindowModality(Qt::NonModal);
    else
        box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The buttons are kept in order, so the answer's index is a title's position in
    // request.buttons.
    std::vector<QAbstractButton*> buttons;
    for (const std::string& title : request.buttons)
        buttons.push_back(box->addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    // With exactly one button, Escape clicks that button and the answer is 0. With several, no
    // escape button is set here.
    if (buttons.size() == 1)
        box->setEscapeButton(buttons.front());

    // finished() arrives once, after the clicked button is known (or none when
    // the box was closed another way).
    auto shared_answer = std::make_shared<BoxAnswer>(std::move(answer));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, shared_answer](int) {
        // With buttons "OK" and "Cancel", clicking Cancel gives index 1. A close that clicked no
        // listed button gives -1.
        int index = -1;
        QAbstractButton* clicked = box->clickedButton();
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == clicked)
                index = static_cast<int>(i);
        // The callback is moved out and its slot cleared before the call, so any later finished
        // emission finds it empty and does nothing.
        if (*shared_answer) {
            BoxAnswer call = std::move(*shared_answer);
            *shared_answer = nullptr;
            call(index);
        }
    });
    // A hint is shown without waiting for an answer modally; its callback still runs when it
    // finishes.
    if (request.hint) {
        // open() would make it window-modal; a parented box stays above its window.
        new CHintCloser(box);
        box->show();
        return;
    }
    box->open();
}

void CQtDialogPresenter::ShowFilePanel(const CFilePanelRequest& request, PanelAnswer answer)
{
    auto* panel = new QFileDialog(WindowOf(request.parent));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // WA_DeleteOnClose frees the panel after it finishes; the handler reads its selection inside
    // the finished signal, before that deletion.
    panel->setWindowModality(request.parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (request.save) {
        panel->setAcceptMode(QFileDialog::AcceptSave);
        panel->setFileMode(QFileDialog::AnyFile);
    } else {
        panel->setAcceptMode(QFileDialog::AcceptOpen);
        panel->setFileMode(QFileDialog::ExistingFile);
    }
    if (!request.extension.empty()) {
        // An extension of ".csv" or "csv" both give the filter "*.csv" and the default suffix
        // "csv".
        std::string bare = request.extension[0] == '.' ? request.extension.substr(1) : request.extension;
        panel->setNameFilter(QString::fromStdString("*." + bare));
        panel->setDefaultSuffix(QString::fromStdString(bare));
    }
    if (!request.message.empty())
        panel->setWindowTitle(LiteralWindowTitle(QString::fromStdString(request.message)));
    if (!request.start_folder.empty())
        panel->setDirectory(QString::fromStdString(request.start_folder));
    if (!request.default_name.empty())
        panel->selectFile(QString::fromStdString(request.default_name));

    auto shared_answer = std::make_shared<PanelAnswer>(std::move(answer));
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, shared_answer](int result) {
        if (!*shared_answer)
            return;
        PanelAnswer call = std::move(*shared_answer);
        *shared_answer = nullptr;
        QStringList chosen = panel->selectedFiles();
        // An accepted panel with no selection or an empty path answers as a cancel, with -1.
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.front().isEmpty())
            call(0, QFile::encodeName(chosen.front()).toStdString());
        else
            call(-1, std::string());
    });
    panel->open();
}

void CQtDialogPresenter::ShowPrintDialog(const CPrintRequest& request, PrintAnswer answer)
{
    // The printer is on the heap because the dialog keeps using it. The destroyed connection below
    // frees it.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    PreparePrinter(*printer);
    ApplyPageSetup(*printer, request.page);
    auto* dialog = new QPrintDialog(printer, WindowOf(request.parent));
    dialog->setWindowModality(request.parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The dialog uses the printer until it is gone.
    QObject::connect(dialog, &QObject::destroyed, [printer] { delete printer; });

    auto shared_answer = std::make_shared<PrintAnswer>(std::move(answer));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, printer, shared_answer](int result) {
        // The dialog, and so the printer, is deleted once control returns to the event loop. The
        // answer must therefore finish with the printer during its call and must not keep it.
        dialog->deleteLater();
        if (!*shared_answer)
            return;
        PrintAnswer call = std::move(*shared_answer);
        *shared_answer = nullptr;
        // A rejected dialog answers with a null printer.
        call(result == QDialog::Accepted ? printer : nullptr);
    });
    dialog->open();
}

void CQtDialogPresenter::ShowColourPanel(const CColourPanelRequest& request, ColourAnswer answer)
{
    auto* panel =
        new QColorDialog(QColor::fromRgbF(float(request.red), float(request.green), float(request.blue)),
                         WindowOf(request.parent));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(request.parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (!request.title.empty())
        panel->setWindowTitle(LiteralWindowTitle(QString::fromStdString(request.title)));
    auto shared_answer = std::make_shared<ColourAnswer>(std::move(answer));
    QObject::connect(panel, &QDialog::finished, panel, [panel, shared_answer](int result) {
        if (!*shared_answer)
            return;
        ColourAnswer call = std::move(*shared_answer);
        *shared_answer = nullptr;
        // The colour's components reach the answer as fractions from 0 to 1. A rejection answers
        // false with zeros.
        const QColor colour = panel->selectedColor();
        if (result == QDialog::Accepted && colour.isValid())
            call(true, colour.redF(), colour.greenF(), colour.blueF());
        else
            call(false, 0, 0, 0);
    });
    panel->open();
}

void CQtDialogPresenter::ShowPageSetupPanel(const CPrintRequest& request, PageSetupAnswer answer)
{
    auto* printer = new QPrinter(QPrinter::HighResolution);
    ApplyPageSetup(*printer, request.page);
    auto* dialog = new QPageSetupDialog(printer, WindowOf(request.parent));
    dialog->setWindowModality(request.parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QObject::destroyed, [printer] { delete printer; });
    auto shared_answer = std::make_shared<PageSetupAnswer>(std::move(answer));
    // The request's page is kept so that a rejection returns it unchanged, and an accepted page
    // keeps its paper and margins wherever the printer's values cannot be used.
    const CPageSetup start = request.page;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, printer, start, shared_answer](int result) {
        dialog->deleteLater();
        if (!*shared_answer)
            return;
        PageSetupAnswer call = std::move(*shared_answer);
        *shared_answer = nullptr;
        if (result == QDialog::Accepted)
            call(true, PageSetupOfPrinter(*printer, start));
        else
            call(false, start);
    });
    dialog->open();
}

void CQtDialogPresenter::ShowFoldersPanel(const CFoldersPanelRequest& request, FoldersAnswer answer)
{
    auto* panel = new QFileDialog(WindowOf(request.parent));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(request.parent ? Qt::WindowModal : Qt::ApplicationModal);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::Directory);
    // Only folders are listed; with several selected, the answer receives each of them.
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    // The platform's own panel takes one folder only; Qt's takes several.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    // The list and the detail view of the folders, not the side bar.
    for (const char* name : {"listView", "treeView"})
        if (auto* view = panel->findChild<QAbstractItemView*>(name))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A short title; the message, often a sentence, shows whole inside.
    panel->setWindowTitle(QStringLiteral("Choose Folders"));
    // The message goes in a new bottom row spanning every column, and only when the panel's layout
    // is a grid.
    if (!request.message.empty())
        if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
            auto* message = new QLabel(QString::fromStdString(request.message), panel);
            message->setObjectName("FoldersPanelMessage");
            ShowLiterally(message);
            message->setWordWrap(true);
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    auto shared_answer = std::make_shared<FoldersAnswer>(std::move(answer));
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, shared_answer](int result) {
        if (!*shared_answer)
            return;
        FoldersAnswer call = std::move(*shared_answer);
        *shared_answer = nullptr;
        std::vector<std::string> paths;
        if (result == QDialog::Accepted)
            for (const QString& path : panel->selectedFiles())
                if (!path.isEmpty())
                    paths.push_back(QFile::encodeName(path).toStdString());
        // A rejection, or an acceptance with no non-empty paths, answers -1 with an empty list.
        call(paths.empty() ? -1 : 0, paths);
    });
    panel->open();
}
