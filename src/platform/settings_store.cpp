/*
 * Reads and writes text settings in one INI file, all under the "Pelvorin" group. Each call opens
 * its own QSettings on the file, so nothing is cached between calls. Booleans are written as
 * "True" or "False" by SettingText and read back by TextToBool.
 */
#include "platform/settings_store.h"

#include "platform/failure.h"

#include <QSettings>
#include <QStandardPaths>

namespace {

const QString Section = QStringLiteral("Pelvorin");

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
    QSettings settings(m_filePath, QSettings::IniFormat);
    // This is checked before any write, so a file that failed to parse is reported rather than
    // written to.
    if (settings.status() == QSettings::FormatError)
        throw Failure(
            QStringLiteral("The settings file %1 is damaged and was left unchanged").arg(m_filePath),
            ErrorNumber::PathFileAccessError);
    settings.beginGroup(Section);
    settings.setValue(key, value);
    settings.endGroup();
    // sync() writes the file now, so the status check below sees the result of this write.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Failure(
            QStringLiteral("Permission denied: the settings file %1 cannot be written").arg(m_filePath),
            ErrorNumber::PermissionDenied);
}

QString SettingText(const QVariant &value)
{
    // Only bool variants become "True" or "False"; anything else uses toString, so QVariant(1)
    // gives "1".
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
    // " TRUE " gives true, "0.5" gives true, "0" gives false, and "yes" throws Type mismatch.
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
