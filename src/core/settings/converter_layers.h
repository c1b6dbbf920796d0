#pragma once

#include "core/base/failure.h"
#include "core/settings/converter_settings.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelvorin {

// Where a converter setting in force comes from.
enum class SettingOrigin {
    BuiltIn,    // the file beside the program, or the converter's own default
    SystemFile, // the system's file, for every user
    UserFile,   // the user's own file
};

QString OriginText(SettingOrigin origin);

// The converter's settings as a user edits them: what the layers below the
// user's own file give, and that file as it stands. The run reads the same
// files in the same order, so a check here gives the run's own refusal.
class ConverterLayers {
public:
    static ConverterLayers read(const QString &psFolder);

    // The value in force ("" when no layer sets it) and where it comes from.
    QString value(const QString &key) const;
    SettingOrigin origin(const QString &key) const;
    // What the layers below the user's file give, and from where.
    QString inherited(const QString &key) const { return m_below.value(key); }
    SettingOrigin inheritedOrigin(const QString &key) const;
    // The user's file, key by key as written there (unchecked).
    const QMap<QString, QString> &userValues() const { return m_user; }
    const QString &userFile() const { return m_userFile; }
    const QString &systemFile() const { return m_systemFile; }

    // The run's refusal of the layers as they are, if it would refuse them.
    const std::optional<FailureRecord> &refusal() const { return m_refusal; }
    // The run's refusal if the user's file held `userValues` instead.
    std::optional<FailureRecord> check(const QMap<QString, QString> &userValues) const;

private:
    QString m_systemFile;
    QString m_userFile;
    ConverterSettings m_below; // the layers below the user's file, with where each value came from
    std::optional<FailureRecord> m_belowRefusal;
    QMap<QString, QString> m_user;
    std::optional<FailureRecord> m_refusal;
};

// Rewrites the user's converter settings file so that it sets `values`:
// a line of a key it holds gets the new value in place, a key it holds that
// `values` lacks loses its line, a new key is added at the end; comments
// stay. Gives the failure when the file cannot be written.
std::optional<FailureRecord> WriteUserConverterSettings(const QString &path,
                                                        const QMap<QString, QString> &values);

// The compressions the converter takes with a device.
QStringList CompressionsForDevice(const QString &device);

// A line on what the settings in force make: "24-bit colour, LZW, 300 dpi".
QString OutputSummaryText(const ConverterLayers &layers);

} // namespace pelvorin
