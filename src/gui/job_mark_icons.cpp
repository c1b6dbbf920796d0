/*
 * Draws each job mark as a vector symbol on a 16-unit square and caches one icon per kind, which
 * the delegate puts in front of each item. MarkPixmap scales the painter so DrawMark's fixed
 * coordinates fill any pixel side. JobMarkIcon renders sides 16, 24, 32 and 48 the first time a
 * kind is asked for and keeps the result for the rest of the process. The delegate reads
 * JobMarkRole from the model and turns it into that icon at a 16 by 16 decoration size.
 */
#include "gui/job_mark_icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace pelvorin {

namespace {

// A filled disc, leaving the pen ready for the white symbol on it.
void DrawDisc(QPainter &painter, const QColor &colour)
{
    painter.setBrush(colour);
    // No outline, so the disc's edge is the brush alone.
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    // Set last on purpose: the caller's next drawLine or drawPolyline strokes the symbol with this
    // round-capped pen, so the symbol must be drawn right after this call.
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// Draws on a square of side 16, scaled to the pixmap.
void DrawMark(QPainter &painter, JobMarkKind kind)
{
    // Without antialiasing the thin diagonal strokes would show as steps at side 16.
    painter.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case JobMarkKind::Converted:
        DrawDisc(painter, QColor(0x1e, 0x7b, 0x34));
        painter.drawPolyline(QList<QPointF>{{4.5, 8.3}, {7, 10.8}, {11.6, 5.4}});
        break;
    case JobMarkKind::Warning: {
        QPainterPath triangle;
        triangle.moveTo(8, 1);
        triangle.lineTo(15.2, 14.5);
        triangle.lineTo(0.8, 14.5);
        triangle.closeSubpath();
        painter.setPen(QPen(QColor(0x6b, 0x4a, 0x00), 1));
        painter.setBrush(QColor(0xf2, 0xb1, 0x1b));
        painter.drawPath(triangle);
        painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
        // With a round-capped pen of width 2, drawPoint makes a round dot, the point under the bar
        // of the "!".
        painter.drawPoint(QPointF(8, 12.2));
        break;
    }
    case JobMarkKind::Failed:
        DrawDisc(painter, QColor(0xb3, 0x1b, 0x1b));
        painter.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
        painter.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
        break;
    case JobMarkKind::UpToDate:
        DrawDisc(painter, QColor(0x1f, 0x5f, 0xa8));
        painter.drawLine(QPointF(4.8, 6.3), QPointF(11.2, 6.3));
        painter.drawLine(QPointF(4.8, 9.7), QPointF(11.2, 9.7));
        break;
    case JobMarkKind::NotConverted:
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.6));
        painter.drawEllipse(QRectF(1.8, 1.8, 12.4, 12.4));
        painter.setPen(QPen(QColor(0x55, 0x55, 0x55), 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(5, 8), QPointF(11, 8));
        break;
    // Nothing is drawn, leaving the pixmap fully transparent.
    case JobMarkKind::None:
        break;
    }
}

QPixmap MarkPixmap(JobMarkKind kind, int side)
{
    QPixmap pixmap(side, side);
    // A QPixmap made with a size starts with undefined contents, so it is cleared to transparent
    // before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Example: side 48 gives scale 3, so the disc's rectangle (1, 1, 14, 14) covers pixels 3 to
    // 45.
    painter.scale(side / 16.0, side / 16.0);
    DrawMark(painter, kind);
    return pixmap;
}

} // namespace

QIcon JobMarkIcon(JobMarkKind kind)
{
    // Keyed by the kind's integer value; entries are never removed, so each kind is drawn once.
    static QHash<int, QIcon> drawn;
    const auto found = drawn.constFind(static_cast<int>(kind));
    if (found != drawn.cend())
        return *found;
    QIcon icon;
    // None gets an empty icon, which is cached like the others and shows nothing.
    if (kind != JobMarkKind::None)
        for (const int side : {16, 24, 32, 48})
            icon.addPixmap(MarkPixmap(kind, side));
    drawn.insert(static_cast<int>(kind), icon);
    return icon;
}

void JobMarkDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant kind = index.data(JobMarkRole);
    // Items without JobMarkRole data keep the base class's style option unchanged.
    if (!kind.isValid())
        return;
    option->icon = JobMarkIcon(static_cast<JobMarkKind>(kind.toInt()));
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(16, 16);
}

} // namespace pelvorin
