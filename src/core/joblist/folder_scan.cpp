#include "core/joblist/folder_scan.h"

#include "core/base/failure.h"
#include "core/files/paths.h"
#include "core/files/provenance.h"
#include "core/report/error_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/platform/folder_scan_platform.h"

namespace pelvorin {

namespace {

const QString Location =
    ProcedureLocation(QStringLiteral("AddFolder"), QStringLiteral("GetSubDirectories2016"),
                      QStringLiteral("MorvathTitle2021/08/31"));
constexpr int FirstCapacity = 100;
constexpr int CapacityStep = 50;

QString WithSeparator(const QString &folder)
{
    return folder.endsWith(NativeSeparator()) ? folder : folder + NativeSeparator();
}

// The attribute value of a folder, or -1 for anything that is not an existing
// folder: one look at the path serves both tests of the scan.
int FolderAttributeValue(const QString &entry)
{
    try {
        const int value = AttributeValue(entry);
        return (value & Attribute::Directory) ? value : -1;
    } catch (const Failure &) {
        return -1;
    }
}

} // namespace

int AttributeValue(const QString &path)
{
    int value = SystemAttributeValue(path);
    QString last = QDir::cleanPath(QDir::fromNativeSeparators(path));
    last = last.mid(last.lastIndexOf(QLatin1Char('/')) + 1);
    if (last.startsWith(QLatin1Char('.')) && last != QLatin1String(".") && last != QLatin1String(".."))
        value |= Attribute::Hidden;
    return value;
}

bool HasInvalidChars(const QString &name, QChar separator)
{
    if (separator == QLatin1Char('/'))
        return false;
    for (const QChar c : name) {
        const char16_t code = c.unicode();
        if (code < 32 || (code >= 127 && code <= 159) || code == u'?' || code == QChar::ReplacementCharacter)
            return true;
    }
    return false;
}

bool MatchesWildcard(const QString &name, const QString &pattern)
{
    if (pattern == QLatin1String("*.*"))
        return true;
    const QString text = name.toCaseFolded();
    const QString wild = pattern.toCaseFolded();
    // Greedy match that returns to the last "*" on a mismatch.
    qsizetype t = 0;
    qsizetype w = 0;
    qsizetype starAt = -1;
    qsizetype resumeAt = 0;
    while (t < text.size()) {
        if (w < wild.size() && (wild.at(w) == u'?' || wild.at(w) == text.at(t))) {
            ++t;
            ++w;
        } else if (w < wild.size() && wild.at(w) == u'*') {
            starAt = w++;
            resumeAt = t;
        } else if (starAt >= 0) {
            w = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    while (w < wild.size() && wild.at(w) == u'*')
        ++w;
    return w == wild.size();
}

bool MatchesAnyWildcard(const QString &name, const QStringList &patterns)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const QString &pattern) { return MatchesWildcard(name, pattern); });
}

QList<FolderEntry> FolderLister::list(const QString &folder) const
{
    QList<FolderEntry> entries = ListFolderEntries(folder);
    SortByName(entries);
    return entries;
}

void SortByName(QList<FolderEntry> &entries)
{
    std::sort(entries.begin(), entries.end(), [](const FolderEntry &a, const FolderEntry &b) {
        const int caseless = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        return caseless != 0 ? caseless < 0 : a.name < b.name;
    });
}

bool IsLeftOutByDesign(LeftOut::Reason reason)
{
    return reason == LeftOut::Reason::TildeName || reason == LeftOut::Reason::OtherKind ||
           reason == LeftOut::Reason::OwnResult;
}

QString DescribeLeftOut(LeftOut::Reason reason)
{
    switch (reason) {
    case LeftOut::Reason::UnusableName:
        return QStringLiteral("its name is not valid text (UTF-8) and cannot be used");
    case LeftOut::Reason::PathTooLong:
        return QStringLiteral("its path is longer than the system allows");
    case LeftOut::Reason::CannotBeListed:
        return QStringLiteral("the folder cannot be read");
    case LeftOut::Reason::NotRegularFile:
        return QStringLiteral("not a regular file");
    case LeftOut::Reason::Unreadable:
        return QStringLiteral("the file cannot be read");
    case LeftOut::Reason::TildeName:
        return QStringLiteral("names starting with ~ are left out");
    case LeftOut::Reason::OtherKind:
        return QStringLiteral("a file of another kind");
    case LeftOut::Reason::OwnResult:
        return QStringLiteral("a TIFF this program made");
    case LeftOut::Reason::OutsideTree:
        return QStringLiteral("outside the folder the tree is kept below");
    }
    return {};
}

namespace {

// One call of the scan. `seen` keeps what the first passes found out about
// each folder, so that the second pass of the level above, which examines the
// same folders again, need not ask the file system twice.
void ScanFolders(QStringList &folders, bool recurse, const ScanContext &context, QHash<QString, int> &seen)
{
    StatementTrap trap(context.failures, Location);
    const auto yield = [&](int line) {
        trap.run(line, [&] { context.serveWindow(); });
        return !context.stopped();
    };
    QStringList level;
    // The walk goes over the list as it was given; removals act on the list itself.
    const QStringList input = folders;
    for (const QString &entry : input) {
        const int attributes = FolderAttributeValue(entry);
        seen.insert(entry, attributes);
        if (attributes < 0)
            continue;
        if (QFile::encodeName(entry).size() >= PathLimit) {
            context.report(entry, LeftOut::Reason::PathTooLong);
            continue;
        }
        if (!yield(112))
            return;
        // From the listing on, a failure removes an unreadable folder instead of a report.
        try {
            for (const FolderEntry &sub : context.lister.list(entry)) {
                if (!yield(120))
                    return;
                if (sub.kind != FolderEntry::Kind::Folder)
                    continue; // links to folders are not followed: they could loop
                const QString path = entry + sub.name + NativeSeparator();
                if (!sub.usable) {
                    context.report(path, LeftOut::Reason::UnusableName);
                    continue;
                }
                if (HasInvalidChars(sub.name) || sub.name == QLatin1String(".") ||
                    sub.name == QLatin1String(".."))
                    continue;
                level.append(path);
            }
        } catch (const Failure &failure) {
            context.report(entry, LeftOut::Reason::CannotBeListed);
            if (failure.number() == ErrorNumber::PermissionDenied ||
                failure.number() == ErrorNumber::PathNotFound)
                folders.removeOne(entry);
        } catch (...) {
            // Any other failure leaves the list as it is, without a box.
            context.report(entry, LeftOut::Reason::CannotBeListed);
        }
    }
    if (recurse && !level.isEmpty())
        trap.run(150, [&] { ScanFolders(level, true, context, seen); });
    if (context.stopped())
        return;
    for (const QString &entry : std::as_const(level)) {
        const auto known = seen.constFind(entry);
        const int attributes = known != seen.cend() ? *known : FolderAttributeValue(entry);
        if (attributes < 0)
            continue;
        if (!yield(154))
            return;
        trap.run(158, [&] { folders.append(entry); });
    }
}

} // namespace

void AddSubfolders(QStringList &folders, bool recurse, const ScanContext &context)
{
    QHash<QString, int> seen;
    ScanFolders(folders, recurse, context, seen);
}

namespace {

// Why IsExistingFile refuses an entry of `base`; nothing for a link to a
// folder, which the scan does not follow by design.
std::optional<LeftOut::Reason> RefusalOf(const QString &base, const FolderEntry &entry)
{
    const QString path = base + entry.name;
    if (IsFolder(path))
        return std::nullopt;
    if (IsSpecialFile(path) || !PathExists(path))
        return LeftOut::Reason::NotRegularFile;
    return LeftOut::Reason::Unreadable;
}

// A TIFF that records an input of this program is a result, never an input
// (a scan of every file beside the sources would otherwise take them in).
bool IsOwnResult(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff")) &&
           ReadProvenance(path).has_value();
}

} // namespace

FileNameArray ListFilesInFolder(const QString &folder, const QString &pattern, const FolderLister &lister,
                                const LeftOutSink &leftOut)
{
    const auto report = [&](const FolderEntry &entry, LeftOut::Reason reason) {
        if (leftOut)
            leftOut(LeftOut{WithSeparator(folder) + entry.name, reason});
    };
    const QString base = WithSeparator(folder);
    const QStringList patterns = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QList<FolderEntry> entries = lister.list(base);
    const OpenFolder files(base);
    FileNameArray names;
    names.m_slots = QStringList(FirstCapacity + 1);
    int count = 0;
    for (const FolderEntry &entry : entries) {
        if (entry.kind == FolderEntry::Kind::Folder)
            continue;
        if (!MatchesAnyWildcard(entry.name, patterns)) {
            if (entry.kind != FolderEntry::Kind::Other)
                report(entry, LeftOut::Reason::OtherKind);
            continue;
        }
        if (!entry.usable) {
            report(entry, LeftOut::Reason::UnusableName);
            continue;
        }
        if (entry.kind == FolderEntry::Kind::Other) {
            report(entry, LeftOut::Reason::NotRegularFile);
            continue;
        }
        if (!files.holdsExistingFile(entry)) {
            if (const auto reason = RefusalOf(base, entry))
                report(entry, *reason);
            continue;
        }
        if (IsOwnResult(base + entry.name)) {
            report(entry, LeftOut::Reason::OwnResult);
            continue;
        }
        if (++count >= names.m_slots.size())
            names.m_slots.resize(names.m_slots.size() + CapacityStep);
        names.m_slots[count] = entry.name;
    }
    names.m_slots.resize(count + 1);
    return names;
}

} // namespace pelvorin
