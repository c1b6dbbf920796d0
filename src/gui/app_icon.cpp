/*
 * Draws the application icon with QPainter at any size and collects several sizes into one QIcon.
 */
#include "gui/app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace pelvorin {

QImage ApplicationIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 16-unit grid and scaled by s: at size 32, s is 2, so the page spans
    // 4 to 28 across.
    const qreal s = size / 16.0;
    const QPolygonF page(
        {{2 * s, 1 * s}, {10 * s, 1 * s}, {14 * s, 5 * s}, {14 * s, 15 * s}, {2 * s, 15 * s}});
    // The outline never gets thinner than one pixel at small sizes.
    painter.setPen(QPen(QColor(40, 40, 40), qMax(1.0, s * 0.6)));
    painter.setBrush(Qt::white);
    painter.drawPolygon(page);
    painter.drawPolyline(QPolygonF({{10 * s, 1 * s}, {10 * s, 5 * s}, {14 * s, 5 * s}}));
    painter.fillRect(QRectF(3 * s, 8 * s, 10 * s, 4 * s), QColor(30, 90, 170));
    return image;
}

QIcon ApplicationIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(ApplicationIconImage(size)));
    return icon;
}

} // namespace pelvorin
