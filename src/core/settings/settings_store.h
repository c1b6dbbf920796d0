#pragma once

#include "core/settings/setting_keys.h"

#include <QString>
#include <QVariant>

namespace pelvorin {

// The per-user store of the program's choices: text values under the
// application "Tolvenmar" and the section "Pelvorin", kept in an INI file.
// Every call reads or writes the file afresh; nothing is cached.
class SettingsStore {
public:
    static QString defaultFilePath();

    explicit SettingsStore(QString filePath = defaultFilePath());

    const QString &filePath() const { return m_filePath; }

    // The stored text, or the default turned into text when the key is absent.
    QString GetSetting(const QString &key, const QVariant &defaultValue) const;
    // Throws Failure when the platform refuses the write.
    void SaveSetting(const QString &key, const QString &value) const;
    QString GetSetting(Setting setting, const QVariant &defaultValue) const
    {
        return GetSetting(SettingKey(setting), defaultValue);
    }
    void SaveSetting(Setting setting, const QString &value) const { SaveSetting(SettingKey(setting), value); }

private:
    QString m_filePath;
};

// How a default is turned into text: 1 gives "1", false gives "False".
QString SettingText(const QVariant &value);
// "True"/"False" (any case) and numbers (non-zero is true); anything else
// throws a type-mismatch Failure.
bool TextToBool(const QString &text);
// The text stored for a truth value.
QString BoolText(bool value);

} // namespace pelvorin
