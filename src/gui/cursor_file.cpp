#include "gui/cursor_file.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

namespace pelvorin {

std::optional<QCursor> LoadCursorFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // ICONDIR: reserved, type (1 icon, 2 cursor), count; then 16-byte entries.
    if (bytes.size() < 22)
        return std::nullopt;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const quint16 type = qFromLittleEndian<quint16>(data + 2);
    QImage image;
    // Qt's icon reader handles both kinds once the type says "icon".
    QByteArray asIcon = bytes;
    asIcon[2] = 1;
    asIcon[3] = 0;
    if (!image.loadFromData(asIcon, "ICO") || image.isNull())
        return std::nullopt;
    int hotX = image.width() / 2;
    int hotY = image.height() / 2;
    if (type == 2) {
        hotX = qFromLittleEndian<quint16>(data + 6 + 4);
        hotY = qFromLittleEndian<quint16>(data + 6 + 6);
    }
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

} // namespace pelvorin
