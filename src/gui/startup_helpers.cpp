#include "gui/startup_helpers.h"

#include "build_config.h"
#include "core/base/failure.h"
#include "core/report/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTime>
#include <QUrl>

namespace pelvorin {

UniformDraw TimeSeededDraw()
{
    const auto seed = static_cast<quint32>(QTime::currentTime().msecsSinceStartOfDay() / 1000);
    auto generator = std::make_shared<QRandomGenerator>(seed);
    return [generator] { return generator->generateDouble(); };
}

bool OpenHomePageByChance(Dialogs &dialogs, const UniformDraw &draw, const QString &address)
{
    const int n = static_cast<int>(draw() * 100) + 1;
    if (n != 7)
        return false;
    dialogs.openUrl(QUrl(address));
    return true;
}

QString HomePageAddress()
{
    return QString::fromUtf8(BuildConfig::HomePage);
}

QString GetDesktopFolder()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Many Linux accounts have no desktop folder; the first run's results
    // then go to the home folder instead of a folder that is not there.
    if (!desktop.isEmpty() && !QFileInfo(desktop).isDir())
        desktop = QDir::homePath();
    if (desktop.isEmpty())
        throw Failure(QStringLiteral("Invalid procedure call or argument"), 5);
    const QString native = QDir::toNativeSeparators(desktop);
    return native.endsWith(QDir::separator()) ? native : native + QDir::separator();
}

} // namespace pelvorin
