/*
 * Provides Qt helpers and widgets for showing text literally and for three view behaviours. The
 * helpers stop labels, message boxes, tooltips, window titles and button titles from interpreting
 * markup, links, the "[*]" placeholder or '&' mnemonics. ViewDialogBackground paints an opaque
 * window-coloured surface that swallows input. OutlineViewWithRightClick passes right-clicks on
 * items to a target. TableCellView_withInfoButton draws an information icon at a cell's right edge
 * and reports left-button releases on it, using one rectangle computation for both drawing and
 * hit-testing.
 */
#include "foundation/dialogs/DialogViews.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>

namespace {

// The button's side and its distance from the cell's right edge, in pixels.
constexpr int kInfoButtonSide = 16;
constexpr int kInfoButtonMargin = 2;

} // namespace

void ShowLiterally(QLabel* label)
{
    if (!label)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    // Only the link flags are cleared; any selection flags already set are kept.
    label->setTextInteractionFlags(label->textInteractionFlags() &
                                   ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
}

void ShowLiterally(QMessageBox* box, bool selectable)
{
    // Both labels open links by themselves; the informative one exists only
    // while it has a text.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = box->findChild<QLabel*>(name)) {
            // Plain text turns a label's wrapping off; the box's own would keep it.
            const bool wrap = label->wordWrap();
            ShowLiterally(label);
            label->setWordWrap(wrap);
            // This replaces the flags entirely, so the link flags cleared above stay off.
            if (selectable)
                label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
}

QString LiteralToolTip(const QString& text)
{
    // A tooltip has no text format of its own: markup is escaped inside
    // markup that keeps the spaces and line breaks.
    if (!Qt::mightBeRichText(text))
        return text;
    // "a <b>x</b>" becomes escaped text inside a pre-wrap paragraph, so the tags show as typed.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QString LiteralWindowTitle(const QString& text)
{
    // Doubled, the placeholder stands for itself.
    QString title = text;
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return title;
}

QString LiteralButtonTitle(const QString& text)
{
    QString title = text;
    // "Save & Quit" becomes "Save && Quit", which shows one ampersand and sets no shortcut.
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return title;
}

ViewDialogBackground::ViewDialogBackground(QWidget* parent) : QWidget(parent)
{
    // StrongFocus lets the widget take focus by tab or click, and the key events it then receives
    // are swallowed below.
    setFocusPolicy(Qt::StrongFocus);
}

void ViewDialogBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

bool ViewDialogBackground::event(QEvent* event)
{
    // Input events are accepted and reported handled, so they neither reach the base class nor
    // propagate to the parent. Paint, resize and other events go to QWidget as usual.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::ContextMenu:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

OutlineViewWithRightClick::OutlineViewWithRightClick(QWidget* parent) : QTreeView(parent) {}

void OutlineViewWithRightClick::contextMenuEvent(QContextMenuEvent* event)
{
    QModelIndex index = indexAt(event->pos());
    // A click on empty space, or with no target set, does nothing, yet the event is still
    // accepted, so no parent's menu opens.
    if (m_target && index.isValid())
        m_target->onRightClick(index);
    event->accept();
}

TableCellView_withInfoButton::TableCellView_withInfoButton(QObject* parent) : QStyledItemDelegate(parent) {}

QRect TableCellView_withInfoButton::infoButtonRect(const QRect& cellRect) const
{
    // The side shrinks to fit the cell less the margins. A 40×12 cell gives min(16, 8, 36) = 8,
    // left = right − 2 − 8 + 1 (since QRect::right is inclusive), and top = top + 2.
    int side = std::min(kInfoButtonSide, cellRect.height() - 2 * kInfoButtonMargin);
    side = std::min(side, cellRect.width() - 2 * kInfoButtonMargin);
    // A cell too small for any button yields a null rectangle, and paint then draws only the text.
    if (side <= 0)
        return {};
    int left = cellRect.right() - kInfoButtonMargin - side + 1;
    int top = cellRect.top() + (cellRect.height() - side) / 2;
    return QRect(left, top, side, side);
}

void TableCellView_withInfoButton::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    QRect button = infoButtonRect(option.rect);
    QStyleOptionViewItem item(option);
    if (button.isValid())
        item.rect.setRight(button.left() - kInfoButtonMargin - 1); // the text elides before the button
    QStyledItemDelegate::paint(painter, item, index);
    if (!button.isValid())
        return;
    // The selection colour runs on under the button, so the row reads as one.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(QRect(item.rect.right() + 1, option.rect.top(),
                                option.rect.right() - item.rect.right(), option.rect.height()),
                          option.palette.highlight());
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    QIcon icon = style->standardIcon(QStyle::SP_MessageBoxInformation, &option, option.widget);
    QIcon::Mode mode = (option.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled;
    icon.paint(painter, button, Qt::AlignCenter, mode);
}

QSize TableCellView_withInfoButton::sizeHint(const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The hint grows by 16 + 2·2 = 20 pixels, and the height is at least 20 so the icon fits.
    size.rwidth() += kInfoButtonSide + 2 * kInfoButtonMargin;
    size.setHeight(std::max(size.height(), kInfoButtonSide + 2 * kInfoButtonMargin));
    return size;
}

bool TableCellView_withInfoButton::editorEvent(QEvent* event, QAbstractItemModel* model,
                                               const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Only the release is handled; presses still reach the base class. With no delegate set,
    // clicks are ignored.
    if (m_info_delegate && index.isValid() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            infoButtonRect(option.rect).contains(mouse->position().toPoint())) {
            m_info_delegate->TableCellInfoButtonWasClicked(index.row(), index);
            // Returning true consumes the release, so the base class does not also act on it.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
