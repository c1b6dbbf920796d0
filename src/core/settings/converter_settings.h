#pragma once

#include "core/base/failure.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace pelvorin {

// The converter's settings ("name=value" lines of garrowyn.conf), gathered in
// layers that each override key by key: the defaults beside the program, the
// system's file, the user's file, then command-line options. The program
// writes the result into the work folder's garrowyn.conf, where the converter
// reads it. A value the converter would refuse is refused here, before any
// file is converted, with the key, where it came from and what is accepted.
class ConverterSettings {
public:
    // Applies one setting; `origin` names where it came from (a file, an
    // option). Gives the refusal when the key or value is not accepted.
    std::optional<FailureRecord> set(const QString &key, const QString &value, const QString &origin);
    // Applies a settings file; a missing file changes nothing.
    std::optional<FailureRecord> readFile(const QString &path);
    // Checks what only the whole can tell: a compression that needs tiffg4.
    std::optional<FailureRecord> checkCombination() const;

    QString value(const QString &key) const { return m_values.value(key); }
    // Where a setting came from (a file's path, an option); empty when unset.
    QString origin(const QString &key) const { return m_origins.value(key); }
    // The text of a garrowyn.conf holding every setting made.
    QByteArray fileText() const;

private:
    QMap<QString, QString> m_values;
    QMap<QString, QString> m_origins;
};

// The "name=value" lines of a settings file, in order; blank lines and
// comments left out, a line without "=" giving an empty value.
QList<std::pair<QString, QString>> SettingLines(const QByteArray &text);

// Where the layers live: beside the program (its defaults), the system's
// (/etc/pelvorin, or $PELVORIN_SYSCONFDIR/pelvorin) and the user's
// (~/.config/pelvorin). In that order, the later overriding the earlier.
QStringList ConverterSettingsFiles(const QString &psFolder);
QString SystemConverterSettingsFile();
QString UserConverterSettingsFile();

// The image settings a run's TIFFs are made with, the converter's defaults
// filled in where a setting is not made.
struct ImageSettings {
    QString device;
    QString compression;
    QString resolution;
    bool pageFiles = false;
};
ImageSettings ResolvedImageSettings(const std::function<QString(const QString &key)> &value);
// The compression the converter uses with a device when none is set.
QString DefaultCompressionForDevice(const QString &device);
// The choices a result records of how it was made, as a resume compares them:
// "device:tiffgray,compression:lzw,resolution:300,page-files:no,strict-pages:no".
QByteArray ResultChoicesText(const ImageSettings &image, bool strictPages);

// A setting given on the command line, with the option that gave it.
struct SettingOverride {
    QString key;
    QString value;
    QString option;
};

// Gathers a run's settings: the files of ConverterSettingsFiles, then the
// overrides, then the check of the whole. Gives the refusal instead
// when any of them fails.
std::optional<FailureRecord> GatherConverterSettings(ConverterSettings &settings, const QString &psFolder,
                                                     const QList<SettingOverride> &overrides = {});

// How a refusal is put to the user, in the window and its choices alike.
QString ConverterSettingsRefusalText(const FailureRecord &refusal);

// The device of a colour mode as the command line names it: colour (color),
// grey (gray), mono (bilevel, G4, white as zero: the fax form), cmyk.
std::optional<QString> DeviceForColour(const QString &colour);

} // namespace pelvorin
