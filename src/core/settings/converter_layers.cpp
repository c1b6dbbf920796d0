/*
 * Shows the converter settings as a user edits them: the layers below the user's file are read
 * into one ConverterSettings, and the user's file is kept apart as raw, unchecked text. read must
 * run first; value, origin and check then combine the two parts, with a key in the user's file
 * winning over all below. WriteUserConverterSettings writes edited values back into that file line
 * by line and keeps its comments.
 */
#include "core/settings/converter_layers.h"

#include "core/settings/converter_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pelvorin {

namespace {

// The user's file as written: the last line of a key counts, as when it is read.
QMap<QString, QString> RawSettings(const QString &path)
{
    QMap<QString, QString> values;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const auto &[key, value] : SettingLines(file.readAll()))
            values.insert(key, value);
    return values;
}

QString KeyOfLine(const QByteArray &rawLine)
{
    const auto setting = SettingLines(rawLine);
    return setting.isEmpty() ? QString() : setting.first().first;
}

FailureRecord WriteFailure(const QString &path, const QString &reason)
{
    return {{}, 0, 0, QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(path), reason)};
}

} // namespace

QString OriginText(SettingOrigin origin)
{
    switch (origin) {
    case SettingOrigin::SystemFile:
        return QStringLiteral("system file");
    case SettingOrigin::UserFile:
        return QStringLiteral("your file");
    case SettingOrigin::BuiltIn:
        break;
    }
    return QStringLiteral("built-in");
}

ConverterLayers ConverterLayers::read(const QString &psFolder)
{
    ConverterLayers layers;
    layers.m_systemFile = SystemConverterSettingsFile();
    layers.m_userFile = UserConverterSettingsFile();
    QStringList below = ConverterSettingsFiles(psFolder);
    // ConverterSettingsFiles lists the user's file last; removeAll drops every entry with its
    // path, so m_below holds only the layers beneath it.
    below.removeAll(layers.m_userFile); // the layer edited here
    // Every layer below is read, also past a refusal, so that the values
    // they do give can be shown; the run stops at the first refusal.
    for (const QString &file : std::as_const(below)) {
        // readFile stops at a file's first refused line, but the loop goes on so that later files
        // still show their values; only the first refusal is kept, because the run would meet that
        // one first.
        if (auto refused = layers.m_below.readFile(file); refused && !layers.m_belowRefusal)
            layers.m_belowRefusal = refused;
    }
    layers.m_user = RawSettings(layers.m_userFile);
    layers.m_refusal = layers.check(layers.m_user);
    return layers;
}

QString ConverterLayers::value(const QString &key) const
{
    // A key in the user's file wins even when its value there is empty; otherwise the layers below
    // answer.
    return m_user.contains(key) ? m_user.value(key) : m_below.value(key);
}

SettingOrigin ConverterLayers::origin(const QString &key) const
{
    return m_user.contains(key) ? SettingOrigin::UserFile : inheritedOrigin(key);
}

SettingOrigin ConverterLayers::inheritedOrigin(const QString &key) const
{
    // Only a value whose recorded path is the system file's counts as SystemFile; the file beside
    // the program and an unset key (empty origin) both give BuiltIn.
    return m_below.origin(key) == m_systemFile ? SettingOrigin::SystemFile : SettingOrigin::BuiltIn;
}

std::optional<FailureRecord> ConverterLayers::check(const QMap<QString, QString> &userValues) const
{
    if (m_belowRefusal)
        return m_belowRefusal;
    // The copy keeps m_below as read. For example, compression=g4 over a system file's
    // device=tiff24nc passes set but is refused by checkCombination.
    ConverterSettings settings = m_below;
    for (auto it = userValues.cbegin(); it != userValues.cend(); ++it) {
        if (auto refused = settings.set(it.key(), it.value(), m_userFile))
            return refused;
    }
    return settings.checkCombination();
}

std::optional<FailureRecord> WriteUserConverterSettings(const QString &path,
                                                        const QMap<QString, QString> &values)
{
    QByteArray text;
    QFile current(path);
    if (current.open(QIODevice::ReadOnly))
        text = current.readAll();
    else
        text = "# Your own Pelvorin converter settings: they override the program's and the\n"
               "# system's, for the window and the command line alike.\n";
    QByteArray rewritten;
    QMap<QString, QString> pending = values;
    QList<QByteArray> lines = text.split('\n');
    // A file ending in a newline splits into a last empty piece; dropping it keeps each rewrite
    // from adding a blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QByteArray &line : std::as_const(lines)) {
        const QString key = KeyOfLine(line);
        // Lines without a key, such as comments, are copied as they are. take() removes a written
        // key from pending, so a later line of that key matches no branch and is dropped. For
        // example, "device=tiffgray" and "device=tiff24nc" with values {device: tiffg4,
        // compression: g4} become "device=tiffg4", with "compression=g4" added at the end.
        if (key.isEmpty()) {
            rewritten += line + '\n';
        } else if (pending.contains(key)) {
            rewritten += (key + QLatin1Char('=') + pending.take(key)).toUtf8() + '\n';
        } else if (!values.contains(key)) {
            continue; // a key set no more; a repeated line of one set above goes too
        }
    }
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        rewritten += (it.key() + QLatin1Char('=') + it.value()).toUtf8() + '\n';
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return WriteFailure(path, QStringLiteral("its folder cannot be made"));
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file
    // unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(rewritten) != rewritten.size() || !file.commit())
        return WriteFailure(path, file.errorString());
    return std::nullopt;
}

QStringList CompressionsForDevice(const QString &device)
{
    // tiffg4 gets the bilevel compressions in front, so its default g4 comes first; any other
    // device, known or not, gets only these three.
    QStringList compressions = {QStringLiteral("lzw"), QStringLiteral("pack"), QStringLiteral("none")};
    if (device == QLatin1String("tiffg4"))
        compressions =
            QStringList{QStringLiteral("g4"), QStringLiteral("g3"), QStringLiteral("crle")} + compressions;
    return compressions;
}

QString OutputSummaryText(const ConverterLayers &layers)
{
    static const QMap<QString, QString> Devices = {
        {QStringLiteral("tiff24nc"), QStringLiteral("24-bit colour")},
        {QStringLiteral("tiff48nc"), QStringLiteral("48-bit colour")},
        {QStringLiteral("tiffgray"), QStringLiteral("8-bit grey")},
        {QStringLiteral("tiff32nc"), QStringLiteral("CMYK")},
        {QStringLiteral("tiffg4"), QStringLiteral("black and white")}};
    const ImageSettings image =
        ResolvedImageSettings([&layers](const QString &key) { return layers.value(key); });
    // A device missing from the list is shown by its own name; pack reads as PackBits, none as
    // uncompressed, and others in capitals. For example, nothing set gives "24-bit colour, LZW,
    // 300 dpi".
    QString text = QStringLiteral("%1, %2, %3 dpi")
                       .arg(Devices.value(image.device, image.device),
                            image.compression == QLatin1String("pack")   ? QStringLiteral("PackBits")
                            : image.compression == QLatin1String("none") ? QStringLiteral("uncompressed")
                                                                         : image.compression.toUpper(),
                            image.resolution);
    if (image.pageFiles)
        text += QStringLiteral(", one TIFF per page");
    return text;
}

} // namespace pelvorin
