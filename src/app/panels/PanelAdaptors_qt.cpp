/*
 * Realizes panel cells (text, button, drawn and static image) as Qt child widgets of the host
 * cell's widget. Each factory method finds that host widget by casting the host window to
 * CViewAdaptor_qt, and returns null when the host has none. The base adaptor keeps a guarded
 * pointer to its widget and maps panel geometry, visibility and size onto it. It hides and later
 * deletes the widget only when it owns it. Text is measured and drawn with the same bold
 * application font, so fields sized by CQtTextMeasurer fit where DrawField puts them. Adaptors
 * whose widget reads adaptor-owned data detach it in their destructors, because the widget itself
 * is deleted later.
 */
#include "app/panels/PanelAdaptors_qt.h"

#include "app/panels/data_view.h"
#include "foundation/dialogs/DialogViews.h"
#include "foundation/drawing/Images.h"
#include "panels/PanelFrames.h"

#include <QColor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace {

// Only Qt adaptors have a widget to host children. Any other window gives null.
QWidget* HostView(CDisplayView::IWindow* host)
{
    auto* adaptor = dynamic_cast<CViewAdaptor_qt*>(host);
    return adaptor ? adaptor->View() : nullptr;
}

QString ToQString(const std::string& text)
{
    // The explicit length converts the whole string, not just up to a first zero byte.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Empty text draws nothing. Multiline text wraps and is centred both ways, while a single line is
// centred across and kept at the top of its frame.
void DrawField(QPainter& painter, const TextFieldAutosizing& field)
{
    if (field.Text().empty())
        return;
    const CFieldFrame f = field.ShownFrame();
    painter.setFont(CQtTextMeasurer::BoldFont(field.FontSize()));
    const int flags =
        field.IsMultiline() ? Qt::AlignCenter | Qt::TextWordWrap : Qt::AlignHCenter | Qt::AlignTop;
    painter.drawText(QRectF(f.x, f.y, f.width, f.height), flags, ToQString(field.Text()));
}

// Shows an image scaled down to fit, centred, keeping its proportions.
class ImageCellView : public FlippedView
{
public:
    ImageCellView(QWidget* parent, QImage image) : FlippedView(parent), m_image(std::move(image)) {}

protected:
    // An image is only ever shrunk, never enlarged. For example, 200x100 in an 80x80 cell becomes
    // 80x40, drawn at 0,20.
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull())
            return;
        QSizeF size = GetImageSize(m_image);
        if (size.width() > width() || size.height() > height())
            size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(
            QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()),
            m_image);
    }

private:
    QImage m_image;
};

} // namespace

// ---- measuring ----

CQtTextMeasurer& CQtTextMeasurer::Get()
{
    // Built on first use and shared by every text field.
    static CQtTextMeasurer measurer;
    return measurer;
}

QFont CQtTextMeasurer::BoldFont(double pointSize)
{
    QFont font = QGuiApplication::font();
    font.setBold(true);
    // A size at or below zero becomes 1 point, so a field can never ask for an invalid font.
    font.setPointSizeF(pointSize > 0 ? pointSize : 1);
    return font;
}

// The height is the font's line height whatever the text, so empty text still measures a full
// line.
void CQtTextMeasurer::Measure(const std::string& text, double pointSize, double& width, double& height)
{
    const QFontMetricsF metrics(BoldFont(pointSize));
    width = metrics.horizontalAdvance(ToQString(text));
    height = metrics.height();
}

// ---- the base ----

CViewAdaptor_qt::CViewAdaptor_qt(CDisplayView::IWindow* parent, bool ownsView) : m_ownsView(ownsView)
{
    m_parent = parent;
}

CViewAdaptor_qt::~CViewAdaptor_qt()
{
    // The base destructor runs after any derived destructor, so widgets are detached from their
    // fields before ReleaseView hides them.
    ReleaseView();
}

void CViewAdaptor_qt::Invalidate()
{
    if (m_view)
        m_view->update();
}

// ChildFrame converts the panel's rectangle into the widget's geometry. Item settings are not used
// here.
void CViewAdaptor_qt::SetRect(int32_t x, int32_t y, int32_t width, int32_t height,
                              CDisplayView::CItemSettings*)
{
    if (!m_view)
        return;
    const CPanelRect r = ChildFrame(m_parent, x, y, width, height);
    m_view->setGeometry(r.x, r.y, r.width, r.height);
}

void CViewAdaptor_qt::Show(bool show)
{
    Invalidate();
    // Only a parent that hides empty cells changes visibility, and only on a change of state.
    // Elsewhere Show(false) leaves the cell showing.
    if (!m_parent || !m_parent->m_hideWhenEmpty || show == m_visible)
        return;
    m_visible = show;
    if (m_view)
        m_view->setVisible(show);
}

// Without a widget the size is 0 by 0. Otherwise UsableSize derives it from the widget's size.
void CViewAdaptor_qt::GetSize(int32_t& width, int32_t& height)
{
    width = height = 0;
    if (m_view)
        UsableSize(*this, m_view->width(), m_view->height(), width, height);
}

void CViewAdaptor_qt::SetBackgroundImageFile(const std::string& path)
{
    if (m_owner)
        m_owner->setBackgroundImageFile(path);
}

void CViewAdaptor_qt::AddSubview(QWidget* view)
{
    if (!m_view || !view)
        return;
    // Qt leaves a reparented widget hidden, so it is shown again.
    view->setParent(m_view);
    view->show();
}

void CViewAdaptor_qt::ReleaseView()
{
    QPointer<QWidget> view = m_view;
    // The member is cleared before any deletion, so nothing later reaches the widget through the
    // adaptor. Views the adaptor does not own are left as they are.
    m_view = nullptr;
    if (view && m_ownsView) {
        // Out of sight now; deleted once the event that may be running in it returns.
        view->hide();
        view->deleteLater();
    }
}

// ---- text cells ----

ViewCellBackground::ViewCellBackground(QWidget* parent, const TextFieldAutosizing* title,
                                       const TextFieldAutosizing* value)
    : FlippedView(parent), m_title(title), m_value(value)
{
    // Clicks pass through to whatever lies beneath the cell.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A half-transparent white face with the title and value drawn in black on top.
void ViewCellBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 128));
    painter.setPen(Qt::black);
    if (m_title)
        DrawField(painter, *m_title);
    if (m_value)
        DrawField(painter, *m_value);
}

CTextViewAdaptor_qt::CTextViewAdaptor_qt(CDisplayView::IWindow* host, QWidget* hostView, bool multiline)
    : CViewAdaptor_qt(host), m_value(CQtTextMeasurer::Get())
{
    if (!multiline)
        m_title = std::make_unique<TextFieldAutosizing>(CQtTextMeasurer::Get());
    m_value.setMinimumSize(multiline ? 11 : 9);
    m_view = new ViewCellBackground(hostView, m_title.get(), &m_value);
    m_view->show();
}

// The widget outlives this adaptor until its deferred delete, so it stops painting from fields
// that are about to go.
CTextViewAdaptor_qt::~CTextViewAdaptor_qt()
{
    if (auto* face = qobject_cast<ViewCellBackground*>(m_view.data()))
        face->DetachFields();
}

void CTextViewAdaptor_qt::SetRect(int32_t x, int32_t y, int32_t width, int32_t height,
                                  CDisplayView::CItemSettings* settings)
{
    CViewAdaptor_qt::SetRect(x, y, width, height, settings);
    // The title sits at the cell's origin and the value below it. Both frames come from
    // TextCellFrames, which is told whether a title exists.
    const CTextCellFrames frames = TextCellFrames(width, height, m_title != nullptr);
    if (m_title)
        m_title->setFrame({0, 0, double(frames.title.width), double(frames.title.height)});
    m_value.setFrame({0, double(frames.value.y), double(frames.value.width), double(frames.value.height)});
    Invalidate();
}

void CTextViewAdaptor_qt::SetLabel(const std::string& title, const std::string& unit)
{
    if (!m_title)
        return;
    // For example, a title of "Speed" with unit "kn" shows "Speed / kn", and with no unit just
    // "Speed". Multiline cells ignore labels.
    m_title->setStringValue(unit.empty() ? title : title + " / " + unit);
    Invalidate();
}

void CTextViewAdaptor_qt::SetText(const std::string& text)
{
    // Visibility follows the text even when it is unchanged. Only a new text triggers a repaint.
    Show(!text.empty());
    if (text == m_value.Text())
        return;
    m_value.setStringValue(text);
    Invalidate();
}

// ---- buttons ----

CButtonViewAdaptor_qt::CButtonViewAdaptor_qt(CDisplayView::IWindow* host, QWidget* hostView,
                                             CDisplayView::CItemButton& item)
    : CViewAdaptor_qt(host)
{
    auto* button = new QPushButton(hostView);
    // The button fills its host until SetRect places it.
    button->setGeometry(hostView->rect());
    // The target goes with the button, which is deleted once its click returns.
    m_target = new button_target_obj(item);
    m_target->setParent(button);
    QObject::connect(button, &QPushButton::clicked, m_target, &button_target_obj::onClick);
    m_view = button;
    button->show();
}

CButtonViewAdaptor_qt::~CButtonViewAdaptor_qt()
{
    // The item goes with this adaptor: the button, until it is deleted, calls nobody.
    if (QPushButton* button = Button(); button && m_target)
        QObject::disconnect(button, nullptr, m_target, nullptr);
}

void CButtonViewAdaptor_qt::SetRect(int32_t x, int32_t y, int32_t width, int32_t height,
                                    CDisplayView::CItemSettings*)
{
    if (!m_view)
        return;
    const CPanelRect r = ButtonFrame(m_parent, x, y, width, height);
    // Negative sizes from ButtonFrame are clamped to zero.
    m_view->setGeometry(r.x, r.y, std::max(r.width, 0), std::max(r.height, 0));
}

void CButtonViewAdaptor_qt::SetTitle(const std::string& text)
{
    if (QPushButton* button = Button())
        button->setText(LiteralButtonTitle(ToQString(text))); // mark and layout names
}

void CButtonViewAdaptor_qt::SetColour(uint32_t colour)
{
    QPushButton* button = Button();
    if (!button)
        return;
    // The colour is packed with red in the low byte, then green, then blue. For example, 0x400000
    // is a dark blue with lightness near 0.13, so its text is white, while pure red at lightness
    // 0.5 gets black text.
    const QColor face(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::ButtonText, face.lightnessF() < 0.5 ? Qt::white : Qt::black);
    button->setPalette(palette);
    // Without auto-fill the palette's button colour would not fill the face on every style.
    button->setAutoFillBackground(true);
    button->update();
}

void CButtonViewAdaptor_qt::SetImage(const QImage& image)
{
    // Qt images already run top-down: shown as they are, at their own size.
    QPushButton* button = Button();
    if (!button)
        return;
    const QPixmap pixmap = QPixmap::fromImage(image);
    button->setIcon(QIcon(pixmap));
    // A device-independent size keeps a high-density pixmap at its logical size.
    button->setIconSize(pixmap.deviceIndependentSize().toSize());
}

void CButtonViewAdaptor_qt::SetEnabled(bool enabled)
{
    if (m_view)
        m_view->setEnabled(enabled);
}

// ---- drawn cells ----

void draw_view_obj::paintEvent(QPaintEvent*)
{
    // Once detached from its adaptor, the widget draws nothing. The item draws in the adaptor's
    // usable size, not the raw widget size.
    if (!m_adaptor)
        return;
    int32_t width = 0, height = 0;
    m_adaptor->GetSize(width, height);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_adaptor->Item().Draw(painter, width, height);
}

CDrawAdaptor_qt::CDrawAdaptor_qt(CDisplayView::IWindow* host, QWidget* hostView,
                                 CDisplayView::CItemDraw& item)
    : CViewAdaptor_qt(host), m_item(item)
{
    m_view = new draw_view_obj(hostView, *this);
    m_view->show();
}

CDrawAdaptor_qt::~CDrawAdaptor_qt()
{
    // This widget holds a reference to the adaptor, so it is detached before the adaptor's memory
    // goes.
    if (auto* view = qobject_cast<draw_view_obj*>(m_view.data()))
        view->DetachAdaptor();
}

// ---- images ----

QImage CItemStaticImage_qt::LoadPanelImage(const std::string& name)
{
    // A Linux-specific variant is tried first. For example, "compass" tries "compass-Linux", then
    // "compass".
    QImage image = LoadImageForScreen(name + "-Linux");
    return image.isNull() ? LoadImageForScreen(name) : image;
}

CItemStaticImage_qt::CItemStaticImage_qt(CDisplayView::IWindow* host, QWidget* hostView,
                                         const std::string& imageName)
    : CViewAdaptor_qt(host)
{
    m_view = new ImageCellView(hostView, LoadPanelImage(imageName));
    m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_view->show();
}

// ---- the factory ----

CDisplayView::ITxtWindow* CQtPanelWindowFactory::MakeTextWindow(CDisplayView::IWindow* host,
                                                                CDisplayView::CItem&, bool multiline)
{
    // Each factory returns null when the host has no Qt widget to place its cell in.
    QWidget* view = HostView(host);
    return view ? new CTextViewAdaptor_qt(host, view, multiline) : nullptr;
}

CDisplayView::CItemButton::IButtonWindow*
CQtPanelWindowFactory::MakeButtonWindow(CDisplayView::IWindow* host, CDisplayView::CItemButton& item)
{
    QWidget* view = HostView(host);
    return view ? new CButtonViewAdaptor_qt(host, view, item) : nullptr;
}

CDisplayView::IWindow* CQtPanelWindowFactory::MakeDrawWindow(CDisplayView::IWindow* host,
                                                             CDisplayView::CItemDraw& item)
{
    QWidget* view = HostView(host);
    return view ? new CDrawAdaptor_qt(host, view, item) : nullptr;
}

CDisplayView::CItemStaticImage::IImageWindow*
CQtPanelWindowFactory::MakeImageWindow(CDisplayView::IWindow* host, CDisplayView::CItem&,
                                       const std::string& imageName)
{
    QWidget* view = HostView(host);
    return view ? new CItemStaticImage_qt(host, view, imageName) : nullptr;
}
