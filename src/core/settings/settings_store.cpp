#include "core/settings/settings_store.h"

#include "core/base/failure.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sys/stat.h>

namespace pelvorin {

namespace {

const QString Section = QStringLiteral("Pelvorin");

enum class FileState { Missing, Settings, NotRegular, NotText };

// What stands at the settings path. Only a missing file or a regular one of
// text is read or written: reading a named pipe would wait for a writer for
// ever, and Qt would rewrite a binary file it half understood. Whether it is
// text is asked only before a write, which is where it matters.
FileState StateOf(const QString &path, bool examineText)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return FileState::Missing;
    if (!S_ISREG(status.st_mode))
        return FileState::NotRegular;
    if (!examineText)
        return FileState::Settings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileState::Settings; // unreadable: the write reports it
    const QByteArray content = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    static_cast<void>(utf8.decode(content));
    return content.contains('\0') || utf8.hasError() ? FileState::NotText : FileState::Settings;
}

} // namespace

QString SettingsStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tolvenmar/Tolvenmar.ini");
}

SettingsStore::SettingsStore(QString filePath) : m_filePath(std::move(filePath))
{
}

QString SettingsStore::GetSetting(const QString &key, const QVariant &defaultValue) const
{
    if (StateOf(m_filePath, false) == FileState::NotRegular)
        return SettingText(defaultValue);
    QSettings settings(m_filePath, QSettings::IniFormat);
    settings.beginGroup(Section);
    // An unreadable or malformed file reads like an empty one: the defaults
    // apply, and the next write reports the problem if it persists.
    if (settings.status() != QSettings::NoError || !settings.contains(key))
        return SettingText(defaultValue);
    return settings.value(key).toString();
}

void SettingsStore::SaveSetting(const QString &key, const QString &value) const
{
    const FileState state = StateOf(m_filePath, true);
    if (state == FileState::NotRegular)
        throw Failure(QStringLiteral("The settings file %1 is not a regular file and was left unchanged")
                          .arg(m_filePath),
                      ErrorNumber::PathFileAccessError);
    QSettings settings(m_filePath, QSettings::IniFormat);
    if (state == FileState::NotText || settings.status() == QSettings::FormatError)
        throw Failure(
            QStringLiteral("The settings file %1 is damaged and was left unchanged").arg(m_filePath),
            ErrorNumber::PathFileAccessError);
    settings.beginGroup(Section);
    settings.setValue(key, value);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Failure(
            QStringLiteral("Permission denied: the settings file %1 cannot be written").arg(m_filePath),
            ErrorNumber::PermissionDenied);
}

QString SettingText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return BoolText(value.toBool());
    return value.toString();
}

QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool TextToBool(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = trimmed.toDouble(&isNumber);
    if (!isNumber)
        throw Failure(QStringLiteral("Type mismatch"), ErrorNumber::TypeMismatch);
    return number != 0.0;
}

} // namespace pelvorin
