/*
 * Sets a QPainter's colours and line style and strokes or fills lines and polygons on it. Long
 * polylines and line lists are drawn in pieces to bound the stroker's memory. StrokeAsOne wraps
 * the pieces for translucent pens on pixel devices: it strokes them opaque into an offscreen
 * layer, recolours that layer and lays it on once. GetVisibleUserRect gives the user-space area a
 * device can show, which bounds that layer; TrimPolylineToRect uses such a rectangle to drop
 * unseen ends of a polyline. SetLineStyle turns GetLineDashPattern's device-unit pattern into Qt's
 * width-relative dashes.
 */
#include "foundation/drawing/Drawing.h"

#include <QImage>
#include <QLineF>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <algorithm>
#include <cmath>

void SetFillColor(QPainter& context, const GraphicsColor& color)
{
    context.setBrush(color.ToQColor());
}

void SetStrokeColor(QPainter& context, const GraphicsColor& color)
{
    // The pen is copied so its width, cap and dashes stay as they are; only the colour changes.
    QPen pen = context.pen();
    pen.setColor(color.ToQColor());
    context.setPen(pen);
}

std::vector<double> GetLineDashPattern(int style, double width)
{
    double w = width;
    switch (style) {
    case 1:
        // At width 2 the dash style gives {10, 2}; style 3 gives {10, 2, 2, 2}.
        return {5 * w, w};
    case 2:
        return {w, w};
    case 3:
        return {5 * w, w, w, w};
    case 4:
        return {5 * w, w, w, w, w, w};
    default:
        return {};
    }
}

void SetLineStyle(QPainter& context, int style, double width)
{
    // A NaN, infinite or negative width becomes 0, Qt's cosmetic one-pixel pen.
    if (!std::isfinite(width) || width < 0)
        width = 0;
    QPen pen = context.pen();
    pen.setWidthF(width);
    pen.setCapStyle(Qt::FlatCap);
    std::vector<double> pattern = GetLineDashPattern(style, width);
    // A zero width is drawn solid, since the division below would divide by zero.
    if (pattern.empty() || width <= 0) {
        pen.setStyle(Qt::SolidLine);
    } else {
        // Qt measures dashes in line widths.
        QList<qreal> dashes;
        // At width 2 the pattern {10, 2, 2, 2} becomes {5, 1, 1, 1} line widths.
        for (double d : pattern)
            dashes.append(d / width);
        pen.setDashPattern(dashes);
    }
    context.setPen(pen);
}

bool GetVisibleUserRect(const QPainter& context, QRectF& rect)
{
    const QPaintDevice* device = context.device();
    if (!device)
        return false;
    QRectF logical;
    switch (device->devType()) {
    case QInternal::Image:
        // Image and pixmap sizes are taken device-independent, so with a pixel ratio of 2 a
        // 200-pixel-wide image is 100 wide here.
        logical = QRectF(QPointF(0, 0), static_cast<const QImage*>(device)->deviceIndependentSize());
        break;
    case QInternal::Pixmap:
        logical = QRectF(QPointF(0, 0), static_cast<const QPixmap*>(device)->deviceIndependentSize());
        break;
    case QInternal::Widget:
        logical = QRectF(0, 0, device->width(), device->height());
        break;
    // Printers, pictures and any other device answer false.
    default:
        return false;
    }
    bool invertible = false;
    const QTransform inverse = context.worldTransform().inverted(&invertible);
    if (!invertible || logical.isEmpty())
        return false;
    // mapRect returns the bounding box of the mapped corners, so under a rotation the result
    // covers more than the device shows.
    rect = inverse.mapRect(logical);
    return std::isfinite(rect.left()) && std::isfinite(rect.top()) && std::isfinite(rect.right()) &&
           std::isfinite(rect.bottom());
}

namespace {

// Both ends beyond the same side of the rectangle: nothing of the segment shows.
bool SegmentBeyond(const QPointF& a, const QPointF& b, const QRectF& r)
{
    return (a.x() < r.left() && b.x() < r.left()) || (a.x() > r.right() && b.x() > r.right()) ||
           (a.y() < r.top() && b.y() < r.top()) || (a.y() > r.bottom() && b.y() > r.bottom());
}

} // namespace

void TrimPolylineToRect(const QPointF* points, int n, const QRectF& visible, double margin, int& first,
                        int& last)
{
    // The full range is set first, so a caller given bad input simply draws every point.
    first = 0;
    last = n - 1;
    if (!points || n < 3 || !std::isfinite(margin) || margin < 0)
        return;
    const QRectF grown = visible.adjusted(-margin, -margin, margin, margin);
    // Each loop stops with at least one segment left, so the range never empties. For example,
    // with points 0 to 2 left of the grown rectangle, segments 0-1 and 1-2 are dropped, first
    // becomes 2, and segment 2-3 stops the loop.
    while (last - first > 1 && SegmentBeyond(points[first], points[first + 1], grown))
        ++first;
    while (last - first > 1 && SegmentBeyond(points[last - 1], points[last], grown))
        --last;
}

void DrawLine(QPainter& context, double x1, double y1, double x2, double y2)
{
    context.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

namespace {

// Runs `strokePieces`, which strokes a line piece by piece with the painter's
// pen, so that the pixels are those of one stroke. Opaque pieces go straight
// onto the painter: where they overlap they give the same colour. Translucent
// ones would darken there, so they are stroked opaque into a layer of the
// device pixels they can reach, whose covered pixels then take the pen's
// colour, and the layer is laid on once. Devices whose pixels are not known
// (printers) take the pieces as they come.
template <class F> void StrokeAsOne(QPainter& context, const QRectF& box, F&& strokePieces)
{
    // The layer is skipped for opaque pens, for gradient or textured brushes, and when the visible
    // area is unknown (printers); the pieces are then drawn directly.
    const QPen pen = context.pen();
    const QColor colour = pen.color();
    QRectF visible;
    const QPaintDevice* device = context.device();
    if (colour.alpha() == 255 || pen.brush().style() != Qt::SolidPattern || !device ||
        !GetVisibleUserRect(context, visible)) {
        strokePieces(context);
        return;
    }
    const double ratio = device->devicePixelRatioF();
    // How far the pen reaches beyond the points, joins included.
    const double reach = pen.widthF() * std::max(1.0, pen.miterLimit()) + 2;
    // Clipping to the visible area keeps the layer no larger than what can show, however far the
    // line runs off-screen.
    const QRectF grown = box.adjusted(-reach, -reach, reach, reach) & visible;
    const QRectF logical = context.worldTransform().mapRect(grown);
    // Edges are rounded outward to whole device pixels: a logical left of 10.3 at ratio 2 gives
    // pixel 20.
    const double left = std::floor(logical.left() * ratio), top = std::floor(logical.top() * ratio);
    const double right = std::ceil(logical.right() * ratio), bottom = std::ceil(logical.bottom() * ratio);
    // An empty area means the line cannot show at all, so nothing is drawn.
    if (!(right > left && bottom > top))
        return;
    // When the layer cannot be allocated, the pieces go straight onto the painter, which may
    // darken their overlaps.
    QImage layer(int(right - left), int(bottom - top), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) {
        strokePieces(context);
        return;
    }
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    {
        QPainter painter(&layer);
        painter.setRenderHints(context.renderHints());
        // The layer's painter works in logical units because of the pixel ratio, so the shift is
        // divided by the ratio to bring pixel (left, top) to the layer's origin.
        painter.setWorldTransform(context.worldTransform() *
                                  QTransform::fromTranslate(-left / ratio, -top / ratio));
        QPen opaque = pen;
        QColor full = colour;
        full.setAlpha(255);
        opaque.setColor(full);
        painter.setPen(opaque);
        painter.setBrush(Qt::NoBrush);
        strokePieces(painter);
        painter.resetTransform();
        // SourceIn keeps each layer pixel's coverage and gives it the pen's colour. Fully covered
        // pixels take the pen's alpha; anti-aliased edges get proportionally less.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, layer.width() / ratio, layer.height() / ratio), colour);
    }
    context.save();
    // The layer is placed in device-logical coordinates, and save/restore gives the caller back
    // its own transform.
    context.resetTransform();
    context.drawImage(QPointF(left / ratio, top / ratio), layer);
    context.restore();
}

// The box of the finite points added.
struct PointBox
{
    // The bounds start inverted, so Rect returns an empty QRectF until a finite point has been
    // added.
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    void Add(const QPointF& p)
    {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return;
        x0 = std::min(x0, p.x());
        y0 = std::min(y0, p.y());
        x1 = std::max(x1, p.x());
        y1 = std::max(y1, p.y());
    }
    QRectF Rect() const { return x1 >= x0 ? QRectF(QPointF(x0, y0), QPointF(x1, y1)) : QRectF(); }
};

} // namespace

void StrokePolyline(QPainter& context, const QPointF* points, int n, int piece)
{
    if (!points || n < 2)
        return;
    // At least 3 points per piece, because each next piece starts two points before the last one
    // ends and must still move forward.
    piece = std::max(piece, 3);
    if (n <= piece) {
        context.drawPolyline(points, n);
        return;
    }
    PointBox box;
    for (int i = 0; i < n; ++i)
        box.Add(points[i]);
    StrokeAsOne(context, box.Rect(), [&](QPainter& painter) {
        QPen pen = painter.pen();
        const double offset = pen.dashOffset();
        const bool dashed = pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen;
        // The dash offset counts in pen widths (pixels for a zero width).
        const double unit = pen.widthF() > 0 ? pen.widthF() : 1.0;
        // With n = 10000 and piece 4096, the pieces cover points 0–4095, 4094–8189 and 8188–9999.
        double along = 0; // from the first point to the piece's start
        for (int start = 0;;) {
            const int count = std::min(piece, n - start);
            if (dashed) {
                // At width 2, a piece that starts 20 units along the line gets an offset of 10
                // more, so its dashes continue where the previous piece left them.
                pen.setDashOffset(offset + along / unit);
                painter.setPen(pen);
            }
            painter.drawPolyline(points + start, count);
            if (start + count >= n)
                break;
            // The next piece starts with this one's last leg: its join is drawn there.
            const int next = start + count - 2;
            // The legs up to `next` are summed, giving the distance from point 0 to the next
            // piece's first point. Non-finite legs count as zero.
            for (int i = start + 1; dashed && i <= next; ++i) {
                const double length = QLineF(points[i - 1], points[i]).length();
                if (std::isfinite(length))
                    along += length;
            }
            start = next;
        }
        // The original offset is put back because `painter` can be the caller's own context.
        if (dashed) {
            pen.setDashOffset(offset);
            painter.setPen(pen);
        }
    });
}

void StrokeLines(QPainter& context, const QLineF* lines, int n, int piece)
{
    if (!lines || n < 1)
        return;
    // Separate lines share no joins, so the pieces need no overlap.
    piece = std::max(piece, 1);
    if (n <= piece) {
        context.drawLines(lines, n);
        return;
    }
    PointBox box;
    for (int i = 0; i < n; ++i) {
        box.Add(lines[i].p1());
        box.Add(lines[i].p2());
    }
    StrokeAsOne(context, box.Rect(), [&](QPainter& painter) {
        for (int start = 0; start < n; start += piece)
            painter.drawLines(lines + start, std::min(piece, n - start));
    });
}

void FillPolygon(QPainter& context, const QPointF* points, int n)
{
    if (!points || n < 3)
        return;
    QPainterPath path;
    // Only the brush fills the closed path; the pen draws nothing.
    path.addPolygon(QPolygonF(QList<QPointF>(points, points + n)));
    path.closeSubpath();
    context.fillPath(path, context.brush());
}

void FillStrokePolygon(QPainter& context, const QPointF* points, int n)
{
    if (!points || n < 2)
        return;
    // drawPolygon fills with the brush and outlines with the pen, closing the shape from the last
    // point back to the first.
    context.drawPolygon(points, n);
}

void FillRectangle(QPainter& context, int x, int y, int width, int height, const GraphicsColor& color)
{
    // The fill uses the given colour directly; the painter's brush and pen are neither used nor
    // changed.
    context.fillRect(x, y, width, height, color.ToQColor());
}
