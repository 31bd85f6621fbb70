// The Qt side of the dialogs: boxes and panels return at once and leave the
// event loop (and the main window's timer) running while the user decides;
// dialog hosts show, resize and end chains of dialogs; text from outside
// shows literally in boxes and in the other views.
#include "ais/AISTargetManager.h"
#include "app/dialogs/map_detail.h"
#include "app/dialogs/tcp_udp_config.h"
#include "app/lists/overlay_list.h"
#include "charts/chartlist/ChartOutline.h"
#include "foundation/dialogs/DialogCallback.h"
#include "foundation/dialogs/DialogViews.h"
#include "foundation/dialogs/FilePanel.h"
#include "foundation/dialogs/MessageBox.h"
#include "foundation/dialogs/QtDialogPresenter.h"
#include "foundation/dialogs/UIViewControllerWithDialog.h"
#include "foundation/dialogs/global_dialog_window.h"
#include "foundation/jobs/ProgressJobs.h"
#include "foundation/jobs/progress_dialog.h"
#include "foundation/platform/PlatformServices.h"
#include "overlays/model/MarkManager.h"
#include "overlays/model/OverlayMark.h"
#include "packagewriter/JobTestSupport.h"
#include "support/FixedClock.h"
#include "support/QtAdaptors.h"
#include "support/TestPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <cstring>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Returns the first visible top-level widget of type T, or nullptr. Hidden widgets are skipped, so
// a dialog that has been closed but not yet deleted is not found again by the next lookup.
template <class T> T* FindTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(w); found && found->isVisible())
            return found;
    return nullptr;
}

// Runs the event loop until `done` holds or two seconds pass.
bool SpinUntil(const std::function<bool()>& done)
{
    // The poll checks `done` every 10 ms and quits the loop as soon as it holds. The single shot
    // quits it after 2000 ms otherwise. Both timers use the loop as their context, so when the
    // local loop is destroyed neither can fire into it later. The final call re-reads `done`, so a
    // timeout returns false.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

class QtDialogsTest : public testing::Test
{
protected:
    void SetUp() override { ClearPendingCallbacksForTesting(); }
    // Every dialog and dialog window a test left on screen is scheduled for deletion and posted
    // events are run. Pending callbacks are cleared here and in SetUp, so continuations queued by
    // one test cannot run inside the next.
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w) || qobject_cast<global_dialog_window*>(w))
                w->deleteLater();
        QApplication::processEvents();
        ClearPendingCallbacksForTesting();
    }
    tessatest::CQtAdaptors adaptors;
};

TEST_F(QtDialogsTest, MessageBoxReturnsAtOnceAndTheTimerKeepsTicking)
{
    // The heartbeat counts only while an event loop is running, so later tick counts show whether
    // the loop went on while the box was open.
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(50);

    std::vector<int32_t> codes;
    CCallback own;
    // The recorder pushed onto `own` logs each code it is called with and passes it on. An empty
    // log means the box's continuation has not run yet.
    PushProgressCallback(own, CCallback([&](int32_t code) {
                             codes.push_back(code);
                             return code;
                         }));
    // Should the box ever run its own event loop, this ends it and the test fails.
    bool inside_call = true, blocked = false;
    QObject guard; // the check dies with this test
    // This fires only if the calls below have not yet returned after 1.5 s, which can happen only
    // inside a nested loop. Clicking the box's first button lets that loop end, so the test fails
    // instead of hanging.
    QTimer::singleShot(1500, &guard, [&] {
        if (!inside_call)
            return;
        blocked = true;
        if (auto* open_box = FindTopLevel<QMessageBox>())
            open_box->buttons().front()->click();
    });
    // The message comes first and the title second. The checks below expect the title "Problem" as
    // the box's main text and the message as its informative text.
    ShowOKMessage(nullptr, "The file cannot be read.", "Problem");
    RunDialogCallbacksUntil(own);
    inside_call = false;
    ASSERT_FALSE(blocked) << "the message box ran a nested event loop";
    // Back here with the box still open and nothing run.
    EXPECT_TRUE(codes.empty());
    // The box may appear only once events run, so the lookup waits for it.
    ASSERT_TRUE(SpinUntil([] { return FindTopLevel<QMessageBox>() != nullptr; }));
    QMessageBox* box = FindTopLevel<QMessageBox>();
    EXPECT_EQ(box->text(), "Problem");
    EXPECT_EQ(box->informativeText(), "The file cannot be read.");

    // At 50 ms a tick, four ticks take about 200 ms, well inside SpinUntil's two-second limit.
    int ticks_before = ticks;
    SpinUntil([&] { return ticks >= ticks_before + 4; });
    EXPECT_GE(ticks, ticks_before + 4) << "the timer stopped while the box was open";
    EXPECT_TRUE(codes.empty());

    ASSERT_EQ(box->buttons().size(), 1);
    box->buttons().front()->click();
    ASSERT_TRUE(SpinUntil([&] { return !codes.empty(); }));
    // Pressing the single OK button reports code 0 exactly once.
    EXPECT_EQ(codes, (std::vector<int32_t>{0}));
}

TEST_F(QtDialogsTest, ThreeButtonBoxReportsTheSecondButton)
{
    int pressed = -1, count = 0;
    // Each button has a title and an optional handler. The handler gets the button's index and the
    // button count, so "Two" must report 1 of 3.
    MessageBox(nullptr, nullptr, "Choose", "Which?",
               {{"One", nullptr},
                {"Two", [&](void*, int b, int n) { pressed = b, count = n; }},
                {"Three", nullptr}});
    ASSERT_TRUE(SpinUntil([] { return FindTopLevel<QMessageBox>() != nullptr; }));
    QMessageBox* box = FindTopLevel<QMessageBox>();
    QAbstractButton* two = nullptr;
    // The button is found by its text rather than by its position in buttons().
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Two")
            two = b;
    ASSERT_NE(two, nullptr);
    two->click();
    ASSERT_TRUE(SpinUntil([&] { return pressed >= 0; }));
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(count, 3);
}

TEST_F(QtDialogsTest, FilePanelCancelAndChoose)
{
    std::string dir = tessatest::MakeScratchDir("dialogs_qt_panel");
    std::string file = dir + "/route.gpx";
    std::ofstream(file) << "<gpx/>";

    std::vector<int32_t> codes;
    std::vector<std::string> paths;
    // Each opening pushes a fresh recorder. The second run therefore appends a second code, and
    // the wait below is for two codes, not one.
    auto open_panel = [&] {
        CCallback own;
        PushProgressCallback(own, CCallback([&](int32_t code) {
                                 codes.push_back(code);
                                 return code;
                             }));
        ImportFile(nullptr, "Import a route", "gpx", [&](const std::string& path) {
            paths.push_back(path);
            return true;
        });
        RunDialogCallbacksUntil(own);
    };

    open_panel();
    EXPECT_TRUE(codes.empty());
    ASSERT_TRUE(SpinUntil([] { return FindTopLevel<QFileDialog>() != nullptr; }));
    FindTopLevel<QFileDialog>()->reject();
    ASSERT_TRUE(SpinUntil([&] { return !codes.empty(); }));
    // Cancelling the panel reports -1, and the path callback is never called.
    EXPECT_EQ(codes, (std::vector<int32_t>{-1}));
    EXPECT_TRUE(paths.empty());

    open_panel();
    ASSERT_TRUE(SpinUntil([] { return FindTopLevel<QFileDialog>() != nullptr; }));
    QFileDialog* panel = FindTopLevel<QFileDialog>();
    // Typed into the name field, as a user would.
    auto* name_field = panel->findChild<QLineEdit*>("fileNameEdit");
    // "fileNameEdit" exists only in Qt's own (non-native) file dialog, so this assertion guards
    // the typing step.
    ASSERT_NE(name_field, nullptr);
    name_field->setText(QString::fromStdString(file));
    // Accepting through the dialog's own accept slot makes it read the typed name, as a press of
    // the Open button would.
    QMetaObject::invokeMethod(panel, "accept");
    ASSERT_TRUE(SpinUntil([&] { return codes.size() == 2; }));
    EXPECT_EQ(codes.back(), 0);
    EXPECT_EQ(paths, (std::vector<std::string>{file}));
}

TEST_F(QtDialogsTest, PrintDialogSetsUpThePrinterAndIsGoneAfterTheAnswer)
{
    const CPageSetup letter{"Letter", true, 10, 20, 30, 40};
    struct Case
    {
        CPageSetup page;
        QPageSize::PageSizeId size;
        QPageLayout::Orientation orientation;
        bool accept;
    } cases[] = {
        {CPageSetup(), QPageSize::A4, QPageLayout::Portrait, false},
        {letter, QPageSize::Letter, QPageLayout::Landscape, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatPageSetup(c.page));
        std::vector<bool> answers; // whether a printer came
        CPrintRequest request;
        request.page = c.page;
        // The answer is stored as a bool, so each entry is true when a printer was handed over and
        // false when it was null.
        CQtDialogPresenter().ShowPrintDialog(request, [&](QPrinter* printer) { answers.push_back(printer); });
        // There is no wait here, so the print dialog must already be visible when ShowPrintDialog
        // returns.
        QPointer<QPrintDialog> dialog = FindTopLevel<QPrintDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(answers.empty());
        const QPageLayout layout = dialog->printer()->pageLayout();
        EXPECT_EQ(layout.pageSize().id(), c.size);
        EXPECT_EQ(layout.orientation(), c.orientation);
        const QMarginsF margins = layout.margins(QPageLayout::Point);
        EXPECT_DOUBLE_EQ(margins.left(), c.page.left);
        EXPECT_DOUBLE_EQ(margins.right(), c.page.right);
        EXPECT_DOUBLE_EQ(margins.top(), c.page.top);
        EXPECT_DOUBLE_EQ(margins.bottom(), c.page.bottom);

        if (c.accept)
            dialog->accept();
        else
            dialog->reject();
        // The answer arrives during accept() or reject() itself, before any event loop runs:
        // exactly one entry, true only on accept.
        EXPECT_EQ(answers, std::vector<bool>{c.accept});
        // Running deferred deletes now lets the QPointer show that the dialog was deleted, not
        // just hidden.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
    }
}

// A subclass that adds nothing beyond the inherited constructors, so the tests can create dialog
// controllers of their own.
class TestDialog : public UIViewControllerWithDialog
{
public:
    using UIViewControllerWithDialog::UIViewControllerWithDialog;
};

TEST_F(QtDialogsTest, DialogChainShowsResizesAndEnds)
{
    std::vector<std::string> log;
    CCallback first;
    // Each recorder is pushed just before its dialog is made and handed over with
    // RunDialogCallbacksUntil. The log then shows that parent and child each end with their own
    // continuation.
    PushProgressCallback(first, CCallback([&](int32_t code) {
                             log.push_back("parent:" + std::to_string(code));
                             return 0;
                         }));
    auto* parent = new TestDialog();
    RunDialogCallbacksUntil(first);
    EXPECT_TRUE(log.empty());
    parent->showInParent(nullptr);
    EXPECT_EQ(GetOpenDialogCount(), 1);
    global_dialog_window* window = parent->parent_win();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(parent->top_level_view(), window->view());

    CCallback second;
    PushProgressCallback(second, CCallback([&](int32_t code) {
                             log.push_back("child:" + std::to_string(code));
                             return 0;
                         }));
    QPointer<TestDialog> child = new TestDialog();
    RunDialogCallbacksUntil(second);
    // The child is shown inside the parent's window, so both share one top-level view, and the
    // open count rises to 2.
    parent->showChildDialog(child);
    EXPECT_EQ(GetOpenDialogCount(), 2);
    EXPECT_EQ(parent->child_dialog(), child.data());
    EXPECT_EQ(child->parent_dialog(), parent);
    EXPECT_EQ(child->top_level_view(), window->view());

    window->resize(420, 310);
    // The events are run so the window applies its new size before resizedView sets both dialogs
    // to the view's rectangle.
    QApplication::processEvents();
    parent->resizedView();
    EXPECT_EQ(child->geometry(), window->view()->rect());
    EXPECT_EQ(parent->geometry(), window->view()->rect());

    // Ending the child runs its continuation at once with code 3 and unlinks it from the parent.
    // The parent stays open, and the child itself is deleted later.
    child->destroyDialog(3);
    EXPECT_EQ(log, (std::vector<std::string>{"child:3"}));
    EXPECT_EQ(parent->child_dialog(), nullptr);
    EXPECT_FALSE(parent->isDialogEnded());
    EXPECT_EQ(GetOpenDialogCount(), 1);
    ASSERT_TRUE(SpinUntil([&] { return child.isNull(); })); // deleted later

    // A guarded pointer is needed because ending the last dialog hides its window and schedules
    // the window's deletion.
    QPointer<global_dialog_window> watch = window;
    parent->destroyDialog(0);
    EXPECT_EQ(log.back(), "parent:0");
    EXPECT_EQ(GetOpenDialogCount(), 0);
    EXPECT_FALSE(watch->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST_F(QtDialogsTest, ClosingTheWindowCancelsTheDialog)
{
    std::vector<int32_t> codes;
    CCallback own;
    PushProgressCallback(own, CCallback([&](int32_t code) {
                             codes.push_back(code);
                             return code;
                         }));
    auto* dialog = new TestDialog();
    RunDialogCallbacksUntil(own);
    dialog->showInTopLevelWindow();
    auto* child = new TestDialog();
    dialog->showChildDialog(child);
    // Closing the window while a child is open ends the whole chain. The parent's continuation
    // gets -1 and no dialog stays counted; the child had no continuation pushed, so only one code
    // is logged.
    dialog->parent_win()->close();
    EXPECT_EQ(codes, (std::vector<int32_t>{-1}));
    EXPECT_EQ(GetOpenDialogCount(), 0);
}

TEST_F(QtDialogsTest, DialogDeletedWithoutEndingDropsItsContinuations)
{
    bool ran = false;
    CCallback own;
    PushProgressCallback(own, CCallback([&](int32_t code) {
                             ran = true;
                             return code;
                         }));
    auto* dialog = new TestDialog();
    RunDialogCallbacksUntil(own);
    // A size of 1 shows that the pushed continuation went to this dialog. Deleting the dialog
    // without ending it must neither run that continuation nor leave it pending.
    EXPECT_EQ(dialog->dcb().Size(), 1u);
    delete dialog;
    EXPECT_FALSE(ran);
    EXPECT_EQ(GetPendingCallbackCount(), 0u);
}

// What the user reads of a text that Qt shows in `format`: the text itself,
// or what is left once it is read as markup.
bool ReadAsMarkup(const QString& text, Qt::TextFormat format)
{
    // RichText is always read as markup. AutoText is read as markup only when Qt::mightBeRichText
    // guesses so, and any other format never is.
    return format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
}

QString ShownText(const QString& text, Qt::TextFormat format)
{
    // Markup is rendered through a QTextDocument and only its plain text is kept. "<b>Rock</b>" as
    // AutoText yields "Rock", which then fails to match the text that was meant.
    if (!ReadAsMarkup(text, format))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString Shown(const QLabel* label)
{
    // A missing label gives a marker that cannot match any meant text, so the case fails instead
    // of crashing.
    if (!label)
        return "(no label)";
    // A label read as markup with links that open is wrong whatever it shows.
    if (ReadAsMarkup(label->text(), label->textFormat()) &&
        (label->openExternalLinks() || (label->textInteractionFlags() & Qt::LinksAccessibleByMouse)))
        return "(opens links) " + label->text();
    return ShownText(label->text(), label->textFormat());
}

// A button title as drawn: '&' marks the mnemonic and "&&" stands for '&'.
QString ShownButtonTitle(const QString& title)
{
    // Each '&' that has a character after it is dropped and that character is kept, while a
    // trailing '&' stays. So "&&Reef" gives "&Reef" and "R&ock" gives "Rock".
    QString shown;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == u'&' && i + 1 < title.size())
            ++i;
        shown += title[i];
    }
    return shown;
}

using ShownAndMeant = std::vector<std::pair<QString, QString>>;

// The labels of the box `open` shows, against the title and text it was given.
ShownAndMeant BoxShows(const std::function<void()>& open, const std::string& title, const std::string& text)
{
    open();
    if (!SpinUntil([] { return FindTopLevel<QMessageBox>() != nullptr; }))
        return {{"(no box)", ""}};
    QMessageBox* box = FindTopLevel<QMessageBox>();
    // These object names are Qt's own for the box's main and informative labels. If one is
    // missing, Shown reports "(no label)".
    const auto* heading = box->findChild<QLabel*>("qt_msgbox_label");
    const auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ShownAndMeant out = {{Shown(heading), QString::fromStdString(title)},
                         {Shown(informative), QString::fromStdString(text)}};
    // The box is closed and deleted here so that the next case's lookup cannot find it.
    box->done(0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
}

TEST_F(QtDialogsTest, TextFromOutsideShowsLiterallyInEveryView)
{
    tessatest::CFixedClock clock;
    // Marks, AIS targets, the Wi-Fi name and the record of hints seen are reset before each case
    // and after it, so one case's mark or vessel cannot turn up in the next case's list.
    const auto clear = [] {
        CMarkManager::Get().ClearForTesting();
        CAISTargetManager::Global().Clear();
        SetWiFiSSIDForTesting("");
        ForgetHintsSeenForTesting();
    };
    clear();
    QWidget host;
    host.resize(400, 500);

    // Each outside string carries markup that would change what is seen if it were interpreted: an
    // oversized span with an unclosed comment, a link, and a font tag with '&' and quotes.
    const std::string package = "<span style=\"font-size:300px\">W</span> Official <!-- hidden";
    const std::string link = "<a href=\"file:///etc/passwd\">Harbour</a> chart";
    const std::string loud = "<font color=red size=30>Rock</font> & \"Reef\"";
    struct Case
    {
        const char* view;
        std::string outside;
        std::function<ShownAndMeant(const std::string&)> show;
    };
    const std::vector<Case> cases = {
        {"install question", package,
         [](const std::string& name) {
             const std::string text = "Install the map package \"" + name +
                                      "\" from maps.example into /home/u/Documents/Tessaroute/Maps?";
             return BoxShows(
                 [&] { AskYesNo(nullptr, nullptr, "Install map package?", text, nullptr, nullptr); },
                 "Install map package?", text);
         }},
        {"box titled by a file name", link,
         [](const std::string& name) {
             return BoxShows([&] { ShowOKMessage(nullptr, "Error: " + name, name); }, name, "Error: " + name);
         }},
        {"question naming a mark", loud,
         [](const std::string& name) {
             const std::string text = "Delete Mark: \"" + name + "\".\nAre you sure?";
             return BoxShows([&] { AskYesNo(nullptr, nullptr, "Delete Mark", text, nullptr, nullptr); },
                             "Delete Mark", text);
         }},
        {"hint", link,
         [](const std::string& text) { return BoxShows([&] { ShowHint(nullptr, text); }, "Hint", text); }},
        {"folders panel message", package,
         [](const std::string& message) {
             CFoldersPanelRequest request;
             request.message = message;
             CQtDialogPresenter().ShowFoldersPanel(request, nullptr);
             // Falling back to "(no panel)" makes a missing panel fail the comparison rather than
             // be read.
             QFileDialog* panel = FindTopLevel<QFileDialog>();
             ShownAndMeant out = {
                 {panel ? Shown(panel->findChild<QLabel*>("FoldersPanelMessage")) : "(no panel)",
                  QString::fromStdString(message)}};
             if (panel)
                 panel->reject();
             return out;
         }},
        {"file panel title", "[*] " + link,
         [](const std::string& message) {
             CFilePanelRequest request;
             request.message = message;
             CQtDialogPresenter().ShowFilePanel(request, nullptr);
             QFileDialog* panel = FindTopLevel<QFileDialog>();
             // A window marked as modified shows Qt's "[*]" title placeholder as '*'. A message
             // starting with "[*] " therefore shows literally only if that placeholder is kept out
             // of the title.
             panel->setWindowModified(true);
             ShownAndMeant out = {
                 {panel && panel->windowHandle() ? panel->windowHandle()->title() : "(no panel)",
                  QString::fromStdString(message)}};
             if (panel)
                 panel->reject();
             return out;
         }},
        {"progress message", "Downloading map package: " + package,
         [&](const std::string& message) {
             tessatest::CFakeKeepAwake awake;
             bool ended = false;
             CCallback own;
             PushProgressCallback(own, CCallback([&](int32_t code) {
                                      ended = true;
                                      return code;
                                  }));
             // The job does nothing. The label is read right after the dialog appears, and the
             // wait below lets the dialog end before the next case starts.
             RunWithProgressDialog(&host, message, [](CProgressDialogData&) {});
             RunDialogCallbacksUntil(own);
             auto* dialog = host.findChild<progress_dialog*>();
             ShownAndMeant out = {{dialog ? Shown(dialog->findChild<QLabel*>("lab_message")) : "(no dialog)",
                                   QString::fromStdString(message)}};
             SpinUntil([&] { return ended; });
             return out;
         }},
        {"chart details", package,
         [&](const std::string& name) {
             auto chart = std::make_shared<CChartOutline>();
             chart->name = name;
             // The chart file does not exist. The expected details are the name, a "Type:" line
             // and the chart's own info text.
             chart->path = tessatest::MakeScratchDir("dialogs_qt_literal") + "/missing.rlt";
             std::unique_ptr<map_detail> details(map_detail::initWithChartOutlines({chart}, &host));
             return ShownAndMeant{{Shown(details ? details->lab_details : nullptr),
                                   QString::fromStdString(name + "\nType:  " + chart->GetInfoText())}};
         }},
        {"network name", link,
         [&](const std::string& name) {
             SetWiFiSSIDForTesting(name);
             tcp_udp_config setup(nullptr, nullptr, &host);
             return ShownAndMeant{{Shown(setup.findChild<QLabel*>("network")), QString::fromStdString(name)}};
         }},
        {"overlay list, a mark's cell and tooltip", loud,
         [&](const std::string& name) {
             auto mark = std::make_unique<COverlayMark>();
             mark->SetName(name);
             mark->SetPosition(50, -4);
             CMarkManager::Get().AddMark(std::move(mark));
             overlay_list list(&host);
             // The mark is the first child row under top-level row 0. Its cell is compared as
             // given, and its tooltip is compared as Qt would show it, read as AutoText.
             const QModelIndex row = list.model()->index(0, 0, list.model()->index(0, 0));
             const QString meant = QString::fromStdString(name);
             return ShownAndMeant{{row.data().toString(), meant},
                                  {ShownText(row.data(Qt::ToolTipRole).toString(), Qt::AutoText), meant}};
         }},
        {"overlay list, a vessel's tooltip", "<H1>EVIL SHIP</H1>",
         [&](const std::string& name) {
             CNEMA_AIS::VDM s(&CNEMA_AIS::VDM::Type);
             // A type 1 report places the vessel by MMSI, and a following type 5 message for the
             // same MMSI gives it a name. At most size-1 bytes of the name are copied.
             s.m_messageType = 1;
             s.m_mmsi = 235000001;
             s.m_latitude = 50.01;
             s.m_longitude = -4.01;
             s.m_heading = CNEMA_AIS::kNoHeading;
             CAISTargetManager::Global().HandleVDM(s, clock.Now());
             s.m_messageType = 5;
             std::strncpy(s.m_name, name.c_str(), sizeof(s.m_name) - 1);
             CAISTargetManager::Global().HandleVDM(s, clock.Now());
             overlay_list list(&host);
             // The vessel is the first child row under top-level row 3.
             const QModelIndex row = list.model()->index(0, 0, list.model()->index(3, 0));
             return ShownAndMeant{{ShownText(row.data(Qt::ToolTipRole).toString(), Qt::AutoText),
                                   QString::fromStdString(name)}};
         }},
        {"panel button", loud,
         [&](const std::string& name) {
             QPushButton button(&host);
             // The case passes only if the drawn title shows the name with its '&' literally, not
             // as a mnemonic.
             button.setText(LiteralButtonTitle(QString::fromStdString(name)));
             return ShownAndMeant{{ShownButtonTitle(button.text()), QString::fromStdString(name)}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        const ShownAndMeant shown = c.show(c.outside);
        // This check makes sure each view was actually given the outside text, so a view that
        // drops it entirely cannot pass by matching nothing.
        bool named = false; // the view is given the outside text at all
        for (const auto& [what, meant] : shown) {
            named = named || meant.contains(QString::fromStdString(c.outside));
            // Both sides are compared as std::string so that a failure prints both texts.
            EXPECT_EQ(what.toStdString(), meant.toStdString());
        }
        EXPECT_TRUE(named);
        clear();
    }
    // A tooltip keeps its line breaks and runs of blanks; text without
    // markup reads as it always did.
    EXPECT_EQ(ShownText(LiteralToolTip("<b>Rock</b>\n  Reef"), Qt::AutoText), "<b>Rock</b>\n  Reef");
    // Text without tags, even with '&', must come back untouched.
    EXPECT_EQ(LiteralToolTip("Rock & Reef"), "Rock & Reef");
    EXPECT_EQ(LiteralWindowTitle("Plymouth Sound"), "Plymouth Sound");
}

} // namespace
