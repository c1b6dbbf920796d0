/*
 * Finds the folders below a starting folder and the matching files in each one, and reports each
 * entry it leaves out together with a reason. ScanFolders walks a list of folder paths that end in
 * the native separator, lists each one through the context's FolderLister, and appends the
 * accepted subfolders to that same list in order of depth. ListFilesInFolder then lists one
 * folder's files into a FileNameArray that counts from 1. Attribute values from AttributeValue or
 * FolderFiles decide what is excluded. On Unix the system is asked directly; elsewhere the code
 * goes through QFileInfo.
 */
#include "core/folder_scan.h"

#include "core/error_report.h"
#include "core/failure.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Names the place that the statement trap gives when it reports a failure raised inside the scan.
const QString Location =
    ProcedureLocation(QStringLiteral("AddFolder"), QStringLiteral("GetSubDirectories2016"),
                      QStringLiteral("MorvathTitle2021/08/31"));
// Paths this long (in the system's bytes) cannot be handed to the system.
#ifdef PATH_MAX
constexpr qsizetype PathLimit = PATH_MAX;
#else
constexpr qsizetype PathLimit = 260;
#endif
// The file list starts with room for 100 names after slot 0, which stays empty, and grows by 50
// slots at a time.
constexpr int FirstCapacity = 100;
constexpr int CapacityStep = 50;

// The path is cleaned first, so "/./" still counts as the root.
bool IsRootFolder(const QString &entry)
{
    return QFileInfo(QDir::cleanPath(entry)).isRoot();
}

#ifdef Q_OS_UNIX
// Turns an errno from opendir or readdir into one of three failures. The scan removes a folder
// from its list only for the first two; any other error becomes the general access error.
[[noreturn]] void ThrowListingFailure(int error, const QString &folder)
{
    if (error == EACCES || error == EPERM)
        throw Failure(QStringLiteral("Permission denied: %1").arg(folder), ErrorNumber::PermissionDenied);
    if (error == ENOENT || error == ENOTDIR)
        throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
    throw Failure(QStringLiteral("Path/file access error: %1").arg(folder), ErrorNumber::PathFileAccessError);
}

// Some file systems leave d_type unknown. For those entries fstatat looks at the entry itself
// without following it, so a link is still reported as Link. If fstatat fails, the entry becomes
// Other.
FolderEntry::Kind KindOf(int directoryFd, const dirent &entry)
{
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        struct stat status {};
        if (::fstatat(directoryFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return FolderEntry::Kind::Other;
        type = S_ISDIR(status.st_mode)   ? DT_DIR
               : S_ISREG(status.st_mode) ? DT_REG
               : S_ISLNK(status.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
    }
    switch (type) {
    case DT_DIR:
        return FolderEntry::Kind::Folder;
    case DT_REG:
        return FolderEntry::Kind::File;
    case DT_LNK:
        return FolderEntry::Kind::Link;
    default:
        return FolderEntry::Kind::Other;
    }
}
#endif

// Appends the separator only when it is missing, so "/a/" stays "/a/" and "/a" becomes "/a/".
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

// Throws FileNotFound for an empty path or one that stat cannot examine. This includes a link
// whose target is gone, because stat follows links.
int AttributeValue(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (path.isEmpty() || ::stat(name.constData(), &status) != 0)
        throw Failure(QStringLiteral("File not found: %1").arg(path), ErrorNumber::FileNotFound);
    int value = S_ISDIR(status.st_mode) ? Attribute::Directory : 0;
    // A path that access cannot open for writing, for whatever reason, is marked ReadOnly.
    if (::access(name.constData(), W_OK) != 0)
        value |= Attribute::ReadOnly;
#else
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        throw Failure(QStringLiteral("File not found: %1").arg(path), ErrorNumber::FileNotFound);
    int value = info.isDir() ? Attribute::Directory : 0;
    if (!info.isWritable())
        value |= Attribute::ReadOnly;
#endif
    // Only the last component decides Hidden: "/home/u/.cache/" cleans to ".cache" and is hidden,
    // while "." and ".." are not.
    QString last = QDir::cleanPath(QDir::fromNativeSeparators(path));
    last = last.mid(last.lastIndexOf(QLatin1Char('/')) + 1);
    if (last.startsWith(QLatin1Char('.')) && last != QLatin1String(".") && last != QLatin1String(".."))
        value |= Attribute::Hidden;
    return value;
}

// Only an exact match counts. Directory|System|Hidden is excluded, but the same folder with
// ReadOnly or Archive added is not, and neither is a folder without System.
bool IsExcludedFolderAttribute(int value)
{
    constexpr int known = Attribute::ReadOnly | Attribute::Hidden | Attribute::System | Attribute::Directory |
                          Attribute::Archive | Attribute::ReparsePoint | Attribute::Compressed;
    constexpr int systemFolder = Attribute::Directory | Attribute::System | Attribute::Hidden;
    const int masked = value & known;
    return masked == systemFolder || masked == (systemFolder | Attribute::ReparsePoint);
}

// Among the known bits, only exactly Hidden|Archive excludes a file. Hidden|Archive|ReadOnly does
// not.
bool IsExcludedFileAttribute(int value)
{
    constexpr int known = Attribute::ReadOnly | Attribute::Hidden | Attribute::System | Attribute::Directory |
                          Attribute::Archive;
    return (value & known) == (Attribute::Hidden | Attribute::Archive);
}

// Accepts a regular file, after following links, that the process may read. Folders, devices,
// FIFOs and missing paths all give false.
bool IsExistingFile(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    return !path.isEmpty() && ::stat(name.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(name.constData(), R_OK) == 0;
#else
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isReadable();
#endif
}

// True for an existing path that is neither a regular file nor a folder, such as a FIFO, device or
// socket. A missing path or a dangling link gives false.
bool IsSpecialFile(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 &&
           !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
#else
    const QFileInfo info(path);
    return info.exists() && !info.isFile() && !info.isDir();
#endif
}

// With '/' as separator no name is refused. Otherwise C0 controls, 127 to 159, '?' and U+FFFD mark
// a name as invalid.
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

// Case-folded on both sides. Tracing "report.tif" against "*.tif": the star first spans nothing,
// then the mismatches on "r" to "t" move resumeAt forward to 6, where ".tif" matches to the end.
bool MatchesWildcard(const QString &name, const QString &pattern)
{
    // "*.*" accepts every name, even one that has no dot.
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
    // Stars left over at the end of the pattern match the empty rest, so "abc" matches "abc*".
    while (w < wild.size() && wild.at(w) == u'*')
        ++w;
    return w == wild.size();
}

bool MatchesAnyWildcard(const QString &name, const QStringList &patterns)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const QString &pattern) { return MatchesWildcard(name, pattern); });
}

// Returns the entries of the folder without "." and "..", sorted by name. Throws Failure when the
// folder cannot be opened or read.
QList<FolderEntry> FolderLister::list(const QString &folder) const
{
    QList<FolderEntry> entries;
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(folder);
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(path.constData()), ::closedir);
    if (!dir)
        ThrowListingFailure(errno, folder);
    // readdir returns null both at the end and on an error, so only a cleared errno tells the two
    // apart afterwards.
    errno = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        // A name whose bytes do not survive decoding and encoding again cannot be used to reach
        // the file, so it is flagged as not usable rather than dropped.
        const bool usable = QFile::encodeName(name) == QByteArrayView(entry->d_name);
        entries.append({name, KindOf(::dirfd(dir.get()), *entry), usable});
        errno = 0;
    }
    if (errno != 0)
        ThrowListingFailure(errno, folder);
#else
    const QDir dir(folder);
    if (!dir.exists())
        throw Failure(QStringLiteral("Path not found: %1").arg(folder), ErrorNumber::PathNotFound);
    for (const QFileInfo &info : dir.entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        const auto kind = info.isSymLink() ? FolderEntry::Kind::Link
                          : info.isDir()   ? FolderEntry::Kind::Folder
                          : info.isFile()  ? FolderEntry::Kind::File
                                           : FolderEntry::Kind::Other;
        entries.append({info.fileName(), kind, true});
    }
#endif
    // Sorting here gives both platforms the same order whatever order the system listed in.
    SortByName(entries);
    return entries;
}

void SortByName(QList<FolderEntry> &entries)
{
    // Compares without case first and breaks ties by code unit, so "b", "a", "A" sort as "A", "a",
    // "b" and the order is fixed.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry &a, const FolderEntry &b) {
        const int caseless = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        return caseless != 0 ? caseless < 0 : a.name < b.name;
    });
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
    }
    // Reached only for a value outside the enumeration, which gives empty text.
    return {};
}

namespace {

// One call of the scan. `seen` keeps what the first passes found out about
// each folder, so that the second pass of the level above, which examines the
// same folders again, need not ask the file system twice.
void ScanFolders(QStringList &folders, bool recurse, const ScanContext &context, QHash<QString, int> &seen)
{
    // The yield hands the window its events under the trap and reports false once the scan is
    // stopped. The number each call passes is the label the trap gives to a failure there.
    StatementTrap trap(context.failures, Location);
    const auto yield = [&](int line) {
        trap.run(line, [&] { context.serveWindow(); });
        return !context.stopped();
    };
    QStringList level;
    // The walk goes over the list as it was given; removals act on the list itself.
    const QStringList input = folders;
    for (const QString &entry : input) {
        // Every entry is recorded, even one with -1, so the second pass of the level above reads
        // the answer from seen.
        const int attributes = FolderAttributeValue(entry);
        seen.insert(entry, attributes);
        if (attributes < 0)
            continue;
        // An encoded path this long or longer cannot be passed to the system, since the limit
        // counts the ending null byte.
        if (QFile::encodeName(entry).size() >= PathLimit) {
            context.report(entry, LeftOut::Reason::PathTooLong);
            continue;
        }
        if (!yield(112))
            return;
        // A root is never excluded by its attributes.
        if (!IsRootFolder(entry) && IsExcludedFolderAttribute(attributes))
            continue;
        // From the listing on, a failure removes an unreadable folder instead of a report.
        try {
            for (const FolderEntry &sub : context.lister.list(entry)) {
                if (!yield(120))
                    return;
                if (sub.kind != FolderEntry::Kind::Folder)
                    continue; // links to folders are not followed: they could loop
                // Entries end in the separator, so "/r/" and "a" give "/r/a/", which is the form
                // the next level expects.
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
            // Only a folder that is denied or gone is removed from the caller's list, so files are
            // never sought in it. It is reported in every case.
            context.report(entry, LeftOut::Reason::CannotBeListed);
            if (failure.number() == ErrorNumber::PermissionDenied ||
                failure.number() == ErrorNumber::PathNotFound)
                folders.removeOne(entry);
        } catch (...) {
            // Any other failure leaves the list as it is, without a box.
            context.report(entry, LeftOut::Reason::CannotBeListed);
        }
    }
    // The deeper call appends its accepted folders to level. For "/r/" with "a" holding "x", plus
    // "b", the result is "/r/", "/r/a/", "/r/b/", "/r/a/x/": each depth after the one above.
    if (recurse && !level.isEmpty())
        trap.run(150, [&] { ScanFolders(level, true, context, seen); });
    // After a stop, no folder of this level is added, so the caller's list holds only what came
    // before.
    if (context.stopped())
        return;
    for (const QString &entry : std::as_const(level)) {
        const auto known = seen.constFind(entry);
        // When recurse is false, the entries of level were never examined, so the file system is
        // asked here.
        const int attributes = known != seen.cend() ? *known : FolderAttributeValue(entry);
        if (attributes < 0)
            continue;
        if (!yield(154))
            return;
        if (IsRootFolder(entry) || !IsExcludedFolderAttribute(attributes))
            trap.run(158, [&] { folders.append(entry); });
    }
}

} // namespace

// A fresh cache is made on each call, so answers from an earlier scan are never reused.
void AddSubfolders(QStringList &folders, bool recurse, const ScanContext &context)
{
    QHash<QString, int> seen;
    ScanFolders(folders, recurse, context, seen);
}

namespace {

// Examines the files of one folder relative to the folder itself, which saves
// the system walking the whole path again for every file of a large folder.
class FolderFiles {
public:
    // If the folder cannot be opened, m_fd stays -1 and each check falls back to the full path.
    explicit FolderFiles(const QString &base) : m_base(base)
    {
#ifdef Q_OS_UNIX
        m_fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    }
    ~FolderFiles()
    {
#ifdef Q_OS_UNIX
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    FolderFiles(const FolderFiles &) = delete;
    FolderFiles &operator=(const FolderFiles &) = delete;

    // Why IsExistingFile refuses an entry of this folder; nothing for a link
    // to a folder, which the scan does not follow by design.
    std::optional<LeftOut::Reason> refusal(const FolderEntry &entry) const
    {
        const QString path = m_base + entry.name;
        // A link to a folder gives no reason, so the caller leaves it out without a report.
        if (IsFolder(path))
            return std::nullopt;
        if (IsSpecialFile(path) || !PathExists(path))
            return LeftOut::Reason::NotRegularFile;
        return LeftOut::Reason::Unreadable;
    }

    // The attribute value of a readable regular file (after links), or -1 for
    // anything IsExistingFile would refuse. The listing's own type spares a
    // stat for plain files, and one access test settles the usual case of a
    // file the user may read and write.
    int attributesOfExistingFile(const FolderEntry &entry) const
    {
        const QString &name = entry.name;
#ifdef Q_OS_UNIX
        if (m_fd >= 0) {
            const QByteArray local = QFile::encodeName(name);
            struct stat status {};
            // An entry the listing already typed as a regular file is not examined again. For any
            // other entry, fstatat with flags 0 follows links, and anything that ends up not a
            // regular file gives -1.
            if (entry.kind != FolderEntry::Kind::File &&
                (::fstatat(m_fd, local.constData(), &status, 0) != 0 || !S_ISREG(status.st_mode)))
                return -1;
            int value = name.startsWith(QLatin1Char('.')) ? Attribute::Hidden : 0;
            // Uses the effective ids. Read and write gives plain attributes, read alone gives
            // ReadOnly, and no read gives -1.
            if (::faccessat(m_fd, local.constData(), R_OK | W_OK, AT_EACCESS) == 0)
                return value;
            if (::faccessat(m_fd, local.constData(), R_OK, AT_EACCESS) != 0)
                return -1;
            return value | Attribute::ReadOnly;
        }
#endif
        // This is the path-based route, used on other systems or when the folder could not be
        // opened.
        const QString path = m_base + name;
        return IsExistingFile(path) ? AttributeValue(path) : -1;
    }

private:
    QString m_base;
    int m_fd = -1;
};

} // namespace

// Lists one folder's files that match any pattern separated by ";", skipping folders and
// non-matching names silently and reporting the others it refuses. A listing failure is not caught
// here and passes to the caller.
FileNameArray ListFilesInFolder(const QString &folder, const QString &pattern, const FolderLister &lister,
                                const LeftOutSink &leftOut)
{
    const auto report = [&](const FolderEntry &entry, LeftOut::Reason reason) {
        if (leftOut)
            leftOut(LeftOut{WithSeparator(folder) + entry.name, reason});
    };
    const QString base = WithSeparator(folder);
    // Empty parts are dropped, so an empty pattern or ";" matches no file at all.
    const QStringList patterns = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QList<FolderEntry> entries = lister.list(base);
    const FolderFiles files(base);
    FileNameArray names;
    // Names start at slot 1 and slot 0 stays empty, so a folder with no matches gives a list of
    // size 1.
    names.m_slots = QStringList(FirstCapacity + 1);
    names.m_attributes = QList<int>(FirstCapacity + 1);
    int count = 0;
    for (const FolderEntry &entry : entries) {
        if (entry.kind == FolderEntry::Kind::Folder || !MatchesAnyWildcard(entry.name, patterns))
            continue;
        if (!entry.usable) {
            report(entry, LeftOut::Reason::UnusableName);
            continue;
        }
        if (entry.kind == FolderEntry::Kind::Other) {
            report(entry, LeftOut::Reason::NotRegularFile);
            continue;
        }
        const int attributes = files.attributesOfExistingFile(entry);
        if (attributes < 0) {
            if (const auto reason = files.refusal(entry))
                report(entry, *reason);
            continue;
        }
        // Slots 0 to 100 exist at first. The 101st file makes count 101, which is not below the
        // size of 101, so the list grows to 151 before the name is stored.
        if (++count >= names.m_slots.size()) {
            names.m_slots.resize(names.m_slots.size() + CapacityStep);
            names.m_attributes.resize(names.m_slots.size());
        }
        names.m_slots[count] = entry.name;
        names.m_attributes[count] = attributes;
    }
    // Trims the list to count plus 1, so for 3 files the size is 4 and the names sit in slots 1 to
    // 3.
    names.m_slots.resize(count + 1);
    names.m_attributes.resize(count + 1);
    return names;
}
