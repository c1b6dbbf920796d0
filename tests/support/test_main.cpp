#include "support/test_main.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

IsolatedUserFolders::IsolatedUserFolders()
{
    const QString home = m_home.path();
    qputenv("HOME", home.toLocal8Bit());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, (home + QLatin1Char('/') + QString::fromLatin1(name)).toLocal8Bit());
    qunsetenv("XDG_DESKTOP_DIR");
    QDir(home).mkpath(QStringLiteral("Desktop"));
    // The work folder goes into this temporary home as well.
    QDir(home).mkpath(QStringLiteral("temp"));
    qputenv("TEMP", (home + QStringLiteral("/temp")).toLocal8Bit());
}

AppFolderCopy::AppFolderCopy()
{
    CopyFolderTree(QStringLiteral(PELVORIN_APPDIR_SOURCE_FOR_SUPPORT), m_dir.path());
}

bool WriteTestFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray ReadTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
