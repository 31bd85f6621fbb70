#pragma once
// Line and polygon drawing on any QPainter (widget, image or printer).
#include "foundation/drawing/GraphicsColor.h"

#include <QLineF>
#include <QPainter>
#include <QPointF>
#include <vector>

void SetFillColor(QPainter& context, const GraphicsColor& color);
void SetStrokeColor(QPainter& context, const GraphicsColor& color);

// The dash pattern of a line style at width w, in device units: 1 dash
// [5w, w]; 2 dot [w, w]; 3 dash-dot [5w, w, w, w]; 4 dash-dot-dot
// [5w, w, w, w, w, w]; anything else solid (empty).
std::vector<double> GetLineDashPattern(int style, double width);
// Sets the line width and the dash pattern of the style. Line ends are flat,
// so dashes are exactly as long as the pattern says.
void SetLineStyle(QPainter& context, int style, double width);

// The part of the painter's device that user coordinates reach, in user
// coordinates: false where that is not known (printers, transforms that do
// not invert), and then nothing may be left out as unseen.
bool GetVisibleUserRect(const QPainter& context, QRectF& rect);
// The first and last index of the part of the open polyline through n points
// that can show within `visible`: runs of segments at either end that lie
// wholly beyond one side of it grown by `margin` are left off. For solid
// lines only: the dash phase would move. The margin must cover how far the
// pen's joins reach from a point.
void TrimPolylineToRect(const QPointF* points, int n, const QRectF& visible, double margin, int& first,
                        int& last);

void DrawLine(QPainter& context, double x1, double y1, double x2, double y2);
// Longer lines are stroked in pieces of this many points: the stroker builds
// the outline of a whole call in memory, and a line of a million points
// needs more of it than a small machine has.
constexpr int kStrokePiecePoints = 4096;
// An open path through n points with the painter's pen, in pieces of at most
// `piece` points (3 or more) that look as one line: consecutive pieces share
// a leg, so every join is drawn; dashes run on from piece to piece; a
// translucent pen's pieces are laid on as one, so no overlap darkens.
void StrokePolyline(QPainter& context, const QPointF* points, int n, int piece = kStrokePiecePoints);
// n separate lines (dashes cut by the caller), `piece` at a time, as one stroke.
void StrokeLines(QPainter& context, const QLineF* lines, int n, int piece = kStrokePiecePoints);
// The closed path through n points, filled (and stroked).
void FillPolygon(QPainter& context, const QPointF* points, int n);
void FillStrokePolygon(QPainter& context, const QPointF* points, int n);
void FillRectangle(QPainter& context, int x, int y, int width, int height, const GraphicsColor& color);
