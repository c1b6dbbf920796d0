// Draws the application icon's PNG sizes for the hicolor icon theme:
// pelvorin_make_icons <folder>  writes <folder>/<N>x<N>/apps/pelvorin.png
#include "gui/app_icon.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(folder) ||
            !pelvorin::ApplicationIconImage(size).save(folder + QStringLiteral("/pelvorin.png"), "PNG"))
            return 1;
    }
    return 0;
}
