/*
 * Checks and layers the converter's settings. Each call to set validates one key and value,
 * normalizes the value, records where it came from and replaces any earlier layer's value for that
 * key. GatherConverterSettings applies the files in the order of ConverterSettingsFiles, then the
 * command-line overrides, and only then checkCombination, because a compression's device may come
 * from a later layer. fileText writes out the gathered values, and ResolvedImageSettings fills in
 * the converter's defaults from any lookup of values.
 */
#include "core/settings/converter_settings.h"

#include "build_config.h"

#include <QFile>
#include <QStandardPaths>

namespace pelvorin {

namespace {

const QStringList Devices = {QStringLiteral("tiff24nc"), QStringLiteral("tiff48nc"),
                             QStringLiteral("tiffgray"), QStringLiteral("tiff32nc"),
                             QStringLiteral("tiffg4")};
const QStringList AnyDeviceCompressions = {QStringLiteral("lzw"), QStringLiteral("pack"),
                                           QStringLiteral("none")};
const QStringList BilevelCompressions = {QStringLiteral("g4"), QStringLiteral("g3"), QStringLiteral("crle")};
constexpr int MaxResolution = 9600;

// A refusal carries no statement or error number: it names the key, where it came from and what is accepted.
FailureRecord Refused(QString description)
{
    return {{}, 0, 0, std::move(description)};
}

FailureRecord Refusal(const QString &key, const QString &value, const QString &origin,
                      const QString &accepted)
{
    // For example: "resolution=0 in /etc/pelvorin/garrowyn.conf is not accepted; resolution takes
    // a whole number of dots per inch from 1 to 9600".
    return Refused(
        QStringLiteral("%1=%2 in %3 is not accepted; %1 takes %4").arg(key, value, origin, accepted));
}

bool IsWholeNumber(const QString &value, int from, int to)
{
    bool valid = false;
    const int number = value.toInt(&valid);
    // A value starting with '+' is refused even if it converts; leading zeros pass, so "0300"
    // counts as 300, within 1 to 9600.
    return valid && !value.startsWith(QLatin1Char('+')) && number >= from && number <= to;
}

} // namespace

std::optional<FailureRecord> ConverterSettings::set(const QString &key, const QString &given,
                                                    const QString &origin)
{
    QString value = given.trimmed();
    if (key == QLatin1String("resolution")) {
        if (!IsWholeNumber(value, 1, MaxResolution))
            return Refusal(key, value, origin,
                           QStringLiteral("a whole number of dots per inch from 1 to %1").arg(MaxResolution));
        value = QString::number(value.toInt()); // "0300" as the converter reads numbers: 300
    } else if (key == QLatin1String("device")) {
        if (!Devices.contains(value))
            return Refusal(key, value, origin, Devices.join(QStringLiteral(", ")));
    } else if (key == QLatin1String("compression")) {
        if (value == QLatin1String("packbits"))
            value = QStringLiteral("pack");
        // Both compression lists pass here whatever the device; whether a bilevel one suits the
        // device is left to checkCombination, since a later layer may still set the device.
        if (!AnyDeviceCompressions.contains(value) && !BilevelCompressions.contains(value))
            return Refusal(key, value, origin,
                           (AnyDeviceCompressions + BilevelCompressions).join(QStringLiteral(", ")));
    } else if (key == QLatin1String("page_workers")) {
        if (!IsWholeNumber(value, 1, 64))
            return Refusal(key, value, origin, QStringLiteral("a whole number from 1 to 64"));
        value = QString::number(value.toInt());
    } else if (key == QLatin1String("page_files")) {
        if (value != QLatin1String("yes") && value != QLatin1String("no"))
            return Refusal(key, value, origin, QStringLiteral("yes, no"));
    } else {
        // An unknown key is refused, not ignored; this includes an empty key from a line such as
        // "=300".
        return Refused(QStringLiteral("%1 in %2 is no setting; the settings are resolution, device, "
                                      "compression, page_workers, page_files")
                           .arg(key, origin));
    }
    // Only an accepted value is stored, so a refused one leaves the earlier layer's value and
    // origin in place.
    m_values.insert(key, value);
    m_origins.insert(key, origin);
    return std::nullopt;
}

std::optional<FailureRecord> ConverterSettings::readFile(const QString &path)
{
    QFile file(path);
    if (!QFile::exists(path))
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return Refused(QStringLiteral("the converter settings %1 cannot be read").arg(path));
    for (const auto &[key, value] : SettingLines(file.readAll())) {
        // The first refused line stops the file; the lines before it stay applied.
        if (const auto refused = set(key, value, path))
            return refused;
    }
    return std::nullopt;
}

QList<std::pair<QString, QString>> SettingLines(const QByteArray &text)
{
    QList<std::pair<QString, QString>> lines;
    for (const QByteArray &rawLine : text.split('\n')) {
        // Trimming also drops the '\r' of a Windows line end; '#' marks a comment only as the
        // first non-blank character.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The first '=' splits the line, so "a = b=c" gives ("a", "b=c"); without an '=', left(-1)
        // returns the whole line as the key.
        lines.append({line.left(equals).trimmed(), equals < 0 ? QString() : line.mid(equals + 1).trimmed()});
    }
    return lines;
}

std::optional<FailureRecord> ConverterSettings::checkCombination() const
{
    // An unset device counts as tiff24nc and an unset compression is empty, which no list holds,
    // so only a bilevel compression with another device is refused, naming the compression's
    // origin.
    const QString device = m_values.value(QStringLiteral("device"), QStringLiteral("tiff24nc"));
    const QString compression = m_values.value(QStringLiteral("compression"));
    if (BilevelCompressions.contains(compression) && device != QLatin1String("tiffg4"))
        return Refused(QStringLiteral("compression=%1 in %2 needs black and white (device=tiffg4, --colour "
                                      "mono); device=%3 takes %4")
                           .arg(compression, m_origins.value(QStringLiteral("compression")), device,
                                AnyDeviceCompressions.join(QStringLiteral(", "))));
    return std::nullopt;
}

QByteArray ConverterSettings::fileText() const
{
    QByteArray text = "# The settings of this run, gathered by Pelvorin.\n";
    // QMap iterates in key order, so keys come out alphabetically; values are as set normalized
    // them, for example pack for packbits, and origins are not written.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        text += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    return text;
}

QString SystemConverterSettingsFile()
{
    // PELVORIN_SYSCONFDIR, when set, replaces the folder configured at build time.
    const QString root =
        qEnvironmentVariable("PELVORIN_SYSCONFDIR", QString::fromUtf8(BuildConfig::SysconfDir));
    return root + QStringLiteral("/pelvorin/garrowyn.conf");
}

QString UserConverterSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/pelvorin/garrowyn.conf");
}

QStringList ConverterSettingsFiles(const QString &psFolder)
{
    return {psFolder + QStringLiteral("/garrowyn.conf"), SystemConverterSettingsFile(),
            UserConverterSettingsFile()};
}

std::optional<FailureRecord> GatherConverterSettings(ConverterSettings &settings, const QString &psFolder,
                                                     const QList<SettingOverride> &overrides)
{
    // Later files override earlier ones key by key; the first refusal ends the gathering, and the
    // combination is checked only once every layer and override is in.
    for (const QString &file : ConverterSettingsFiles(psFolder)) {
        if (const auto refused = settings.readFile(file))
            return refused;
    }
    for (const SettingOverride &given : overrides) {
        // An override's origin is the option that gave it, so a refusal names that option.
        if (const auto refused = settings.set(given.key, given.value, given.option))
            return refused;
    }
    return settings.checkCombination();
}

QString ConverterSettingsRefusalText(const FailureRecord &refusal)
{
    return QStringLiteral("The converter settings cannot be used: %1.").arg(refusal.description);
}

std::optional<QString> DeviceForColour(const QString &colour)
{
    const QString mode = colour.toLower();
    if (mode == QLatin1String("colour") || mode == QLatin1String("color"))
        return QStringLiteral("tiff24nc");
    if (mode == QLatin1String("grey") || mode == QLatin1String("gray"))
        return QStringLiteral("tiffgray");
    if (mode == QLatin1String("mono"))
        return QStringLiteral("tiffg4");
    if (mode == QLatin1String("cmyk"))
        return QStringLiteral("tiff32nc");
    return std::nullopt;
}

QString DefaultCompressionForDevice(const QString &device)
{
    return device == QLatin1String("tiffg4") ? QStringLiteral("g4") : QStringLiteral("lzw");
}

// The function takes a lookup rather than a ConverterSettings so that the window can resolve from
// ConverterLayers, whose user values were never normalized by set; this is why packbits is handled
// here too.
ImageSettings ResolvedImageSettings(const std::function<QString(const QString &key)> &value)
{
    ImageSettings image;
    image.device = value(QStringLiteral("device"));
    if (image.device.isEmpty())
        image.device = QStringLiteral("tiff24nc");
    image.compression = value(QStringLiteral("compression"));
    // The converter reads "packbits" as "pack": one choice, one record.
    if (image.compression == QLatin1String("packbits"))
        image.compression = QStringLiteral("pack");
    // The default compression depends on the device, so the device is settled first: with neither
    // set, the result is tiff24nc with lzw.
    if (image.compression.isEmpty())
        image.compression = DefaultCompressionForDevice(image.device);
    image.resolution = value(QStringLiteral("resolution"));
    if (image.resolution.isEmpty())
        image.resolution = QStringLiteral("300");
    // Only the exact value "yes" turns page files on; an unset or any other value leaves them off.
    image.pageFiles = value(QStringLiteral("page_files")) == QLatin1String("yes");
    return image;
}

QByteArray ResultChoicesText(const ImageSettings &image, bool strictPages)
{
    const auto yesNo = [](bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); };
    return QStringLiteral("device:%1,compression:%2,resolution:%3,page-files:%4,strict-pages:%5")
        .arg(image.device, image.compression, image.resolution, yesNo(image.pageFiles), yesNo(strictPages))
        .toUtf8();
}

} // namespace pelvorin
