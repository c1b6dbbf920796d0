/*
 * Exercises the path helpers: string functions on file names with either separator, existence and
 * listing checks, quiet and forced deletion, removal of a folder tree, and copying or moving a
 * file over a target. Each slot builds its own files in a fresh QTemporaryDir, so no test depends
 * on what another left behind. The copy and move tests check results on disk: content, permission
 * bits and leftover entries. Every refusal is expected as a thrown Failure. Two tests mount a
 * small tmpfs, one to make a disk run out and one to force a move across file systems, and they
 * skip themselves unless run as root with a working mount.
 */
#include "core/base/failure.h"
#include "core/files/paths.h"
#include "support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows that the
// slot of the same name fetches, one run per row.
class TestPaths : public QObject {
    Q_OBJECT

private slots:
    // Each row names its helper as text, so one test slot serves all four helpers. The row label
    // joins helper, separator and input, so a failing row is reported by its input.
    void stringHelpers_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // All four values pass through fromLatin1, so the rows use only ASCII. The backslashes are
        // C escapes: four backslashes in the source are two characters of input.
        const auto row = [](const char *helper, const char *sep, const char *in, const char *out) {
            QTest::addRow("%s(%s) %s", helper, sep, in)
                << QString::fromLatin1(helper) << QString::fromLatin1(sep) << QString::fromLatin1(in)
                << QString::fromLatin1(out);
        };
        row("FileNamePart", "\\", "C:\\in\\Report.ps", "Report.ps");
        row("FileNamePart", "\\", "Report.ps", "Report.ps");
        // A path that ends in the separator has an empty file-name part, and an empty input gives
        // an empty result.
        row("FileNamePart", "\\", "C:\\in\\", "");
        row("FileNamePart", "\\", "", "");
        row("FileNamePart", "/", "/in/Report.ps", "Report.ps");
        row("FileNamePart", "/", "/in/", "");
        // FolderPart keeps the trailing separator. A bare name has no folder at all, so the result
        // is empty rather than ".".
        row("FolderPart", "\\", "C:\\in\\Report.ps", "C:\\in\\");
        row("FolderPart", "\\", "Report.ps", "");
        row("FolderPart", "/", "/in/Report.ps", "/in/");
        row("FolderPart", "/", "/Report.ps", "/");
        // StripExtension cuts at the last dot only, so 'a.b.c' loses just '.c'. A name whose only
        // dot is its first character, such as '.profile' or '.ps', is kept whole.
        row("StripExtension", "", "report.final.ps", "report.final");
        row("StripExtension", "", "a.b.c", "a.b");
        row("StripExtension", "", ".ps", ".ps");
        row("StripExtension", "", ".profile", ".profile");
        row("StripExtension", "", "README", "README");
        row("StripExtension", "", "noext", "noext");
        row("StripExtension", "", "", "");
        // With backslash, a run of two inside the path becomes one, while a run of three or four
        // becomes two. A leading run of any length becomes exactly two, so a single leading
        // backslash gains one.
        row("Collapse", "\\", "C:\\out\\\\Report.tif", "C:\\out\\Report.tif");
        row("Collapse", "\\", "\\\\server\\share\\\\x.tif", "\\\\server\\share\\x.tif");
        row("Collapse", "\\", "\\\\\\server\\x.tif", "\\\\server\\x.tif");
        row("Collapse", "\\", "\\temp\\x.tif", "\\\\temp\\x.tif");
        row("Collapse", "\\", "\\\\\\\\", "\\\\");
        row("Collapse", "\\", "C:\\a\\\\\\b", "C:\\a\\\\b");
        row("Collapse", "\\", "C:\\a\\\\\\\\b", "C:\\a\\\\b");
        row("Collapse", "\\", "C:\\in\\Report.ps", "C:\\in\\Report.ps");
        row("Collapse", "\\", "", "");
        // With '/', a leading run becomes a single slash, so '//server' loses its double start.
        // Inside the path, two become one and three become two, as with backslash.
        row("Collapse", "/", "/out//Report.tif", "/out/Report.tif");
        row("Collapse", "/", "//server/share//x.tif", "/server/share/x.tif");
        row("Collapse", "/", "///x.tif", "/x.tif");
        row("Collapse", "/", "////", "/");
        row("Collapse", "/", "/a///b", "/a//b");
        row("Collapse", "/", "out/a.tif", "out/a.tif");
    }

    void stringHelpers()
    {
        QFETCH(QString, helper);
        QFETCH(QString, separator);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The StripExtension rows leave the separator column empty, and those rows fall back to
        // '/', which StripExtension never receives.
        const QChar sep = separator.isEmpty() ? QLatin1Char('/') : separator.front();
        QString actual;
        // Any helper name other than the first three runs CollapseBackslashes.
        if (helper == QLatin1String("FileNamePart"))
            actual = FileNamePart(input, sep);
        else if (helper == QLatin1String("FolderPart"))
            actual = FolderPart(input, sep);
        else if (helper == QLatin1String("StripExtension"))
            actual = StripExtension(input);
        else
            actual = CollapseBackslashes(input, sep);
        QCOMPARE(actual, expected);
    }

    // PathExists is true for both files and folders, and IsFolder only for an existing folder.
    // Both are false for a missing path and for an empty one.
    void existenceTests()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.ps"));
        QVERIFY(WriteTestFile(file, "x"));
        QVERIFY(PathExists(file));
        QVERIFY(PathExists(dir.path()));
        QVERIFY(!PathExists(dir.filePath(QStringLiteral("missing.ps"))));
        QVERIFY(!PathExists(QString()));
        QVERIFY(IsFolder(dir.path()));
        QVERIFY(!IsFolder(file));
        QVERIFY(!IsFolder(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!IsFolder(QString()));
        // A hidden file or a folder does not show in a plain listing.
        QVERIFY(WriteTestFile(dir.filePath(QStringLiteral(".hidden")), "x"));
        QVERIFY(ListsAsNormalFile(file));
        QVERIFY(!ListsAsNormalFile(dir.filePath(QStringLiteral(".hidden"))));
        QVERIFY(!ListsAsNormalFile(dir.path()));
    }

    // DeleteFileQuietly neither throws for a missing file nor stops at a file left with only the
    // owner-read bit. ForceDeleteFile turns a missing file into a Failure instead.
    void deleting()
    {
        QTemporaryDir dir;
        DeleteFileQuietly(dir.filePath(QStringLiteral("missing")));
        const QString readOnly = dir.filePath(QStringLiteral("ro.tif"));
        QVERIFY(WriteTestFile(readOnly, "x"));
        // With owner-read alone, the file has no write permission for anyone.
        QFile::setPermissions(readOnly, QFile::ReadOwner);
        DeleteFileQuietly(readOnly);
        QVERIFY(!QFile::exists(readOnly));
        QVERIFY_THROWS_EXCEPTION(Failure, ForceDeleteFile(dir.filePath(QStringLiteral("missing"))));
    }

    // In a run without root, the deepest folder lacks its write bit, so deep.txt cannot be
    // unlinked until that changes. The test still expects the whole tree to be gone.
    void removeFolderTree()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("work"));
        QDir().mkpath(root + QStringLiteral("/a/b/c"));
        QVERIFY(WriteTestFile(root + QStringLiteral("/top.txt"), "x"));
        QVERIFY(WriteTestFile(root + QStringLiteral("/a/b/c/deep.txt"), "x"));
        QFile::setPermissions(root + QStringLiteral("/a/b/c/deep.txt"), QFile::ReadOwner);
        QFile::setPermissions(root + QStringLiteral("/a/b/c"), QFile::ReadOwner | QFile::ExeOwner);
        // A link to a folder outside goes, but what it points at stays.
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QDir().mkpath(outside);
        QVERIFY(WriteTestFile(outside + QStringLiteral("/keep.txt"), "x"));
        // On Unix, QFile::link makes a symbolic link, so the removal must take the link itself and
        // not descend into the folder it points at.
        QFile::link(outside, root + QStringLiteral("/link"));

        RemoveFolderTree(root);
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QFile::exists(outside + QStringLiteral("/keep.txt")));
        // A missing root must return without throwing, because an exception here would fail the
        // slot.
        RemoveFolderTree(dir.filePath(QStringLiteral("missing")));
    }

    // CopyFileReplacing overwrites an existing target. When it throws, the target still holds its
    // earlier bytes.
    void copyReplacing()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("in.ps"));
        const QString target = dir.filePath(QStringLiteral("out.tif"));
        QVERIFY(WriteTestFile(source, "new"));
        QVERIFY(WriteTestFile(target, "old"));
        CopyFileReplacing(source, target);
        QCOMPARE(ReadTestFile(target), QByteArray("new"));

        // A failed copy leaves the existing file as it was.
        QVERIFY(WriteTestFile(target, "old"));
        QVERIFY_THROWS_EXCEPTION(Failure, CopyFileReplacing(dir.filePath(QStringLiteral("missing")), target));
        QCOMPARE(ReadTestFile(target), QByteArray("old"));
        // Three failures are checked: a missing source, a target inside a folder that does not
        // exist, and an empty target path.
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 CopyFileReplacing(source, dir.filePath(QStringLiteral("no/such/x"))));
        QVERIFY_THROWS_EXCEPTION(Failure, CopyFileReplacing(source, QString()));
    }

    // A full disk is told as a full disk, whether its blocks or its inodes
    // ran out, and leaves nothing half written behind.
    void aFullDiskSaysSo_data()
    {
        QTest::addColumn<QByteArray>("mountOptions");
        QTest::addColumn<int>("sourceSize");
        // The first row gives a 64 KiB file system a 256 KiB source, so the blocks run out. The
        // second row has room for a 10-byte source but caps inodes at one, so the inodes run out
        // instead.
        QTest::newRow("no space") << QByteArray("size=64k") << 256 * 1024;
        QTest::newRow("no inodes") << QByteArray("size=1m,nr_inodes=1") << 10;
    }

    void aFullDiskSaysSo()
    {
        QFETCH(QByteArray, mountOptions);
        QFETCH(int, sourceSize);
        QTemporaryDir dir;
        const QString disk = dir.filePath(QStringLiteral("disk"));
        QDir().mkpath(disk);
        // Mounting needs root. Without root, or if the mount fails, the test is skipped rather
        // than failed.
        if (::getuid() != 0 ||
            ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, mountOptions.constData()) != 0)
            QSKIP("a small file system needs the superuser (as in CI)");
        const QString source = dir.filePath(QStringLiteral("big.ps"));
        QVERIFY(WriteTestFile(source, QByteArray(sourceSize, 'x')));
        const QString target = disk + QStringLiteral("/big.tif");
        int number = 0;
        QString description;
        // The Failure is caught here rather than expected, so its number and text can be checked
        // after the disk is unmounted.
        try {
            CopyFileReplacing(source, target);
        } catch (const Failure &failure) {
            number = failure.number();
            description = failure.description();
        }
        // The listing is taken before unmounting, and every check comes after the umount. A failed
        // check returns from the slot at once and would leave the tmpfs mounted. Hidden entries
        // are listed too, so a half-written temporary would be caught.
        const QStringList left = QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        ::umount(QFile::encodeName(disk).constData());
        QCOMPARE(number, ErrorNumber::DiskFull);
        QVERIFY2(description.startsWith(QStringLiteral("Disk full: ")), qPrintable(description));
        QVERIFY(left.isEmpty());
    }

    // A FIFO, a character device and a folder are all rejected as sources, and no target file is
    // made.
    void copyRefusesWhatIsNoRegularFile()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("pipe.ps"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // Opening a pipe for reading would wait for a writer for ever.
        for (const QString &source : {fifo, QStringLiteral("/dev/zero"), dir.path()}) {
            QElapsedTimer timer;
            timer.start();
            QVERIFY_THROWS_EXCEPTION(Failure, CopyFileReplacing(source, dir.filePath(QStringLiteral("x"))));
            // The one-second limit catches a copy that blocks on opening a pipe or reads /dev/zero
            // without end.
            QVERIFY(timer.elapsed() < 1000);
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
    }

    void copyPermissions()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("in.ps"));
        QVERIFY(WriteTestFile(source, "new"));
        // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits. A failed stat leaves the zeroed struct, which gives 0.
        const auto modeOf = [](const QString &path) {
            struct stat status {};
            ::stat(QFile::encodeName(path).constData(), &status);
            return status.st_mode & 07777;
        };

        // A new file gets what the umask allows; a work copy is the owner's alone.
        const mode_t saved = ::umask(027);
        CopyFileReplacing(source, dir.filePath(QStringLiteral("new.tif")));
        // With its first member set to true, CopyOptions asks for a work copy, which must come out
        // 0600 under the same umask.
        CopyFileReplacing(source, dir.filePath(QStringLiteral("work.ps")), CopyOptions{true, std::nullopt});
        ::umask(saved);
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("new.tif"))), mode_t(0640));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("work.ps"))), mode_t(0600));

        // A replaced file keeps its mode.
        const QString shared = dir.filePath(QStringLiteral("shared.tif"));
        QVERIFY(WriteTestFile(shared, "old"));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0664) == 0);
        CopyFileReplacing(source, shared);
        QCOMPARE(modeOf(shared), mode_t(0664));
        QCOMPARE(ReadTestFile(shared), QByteArray("new"));

        // A read-only result is refused, also for the superuser, and left as it was.
        const QString locked = dir.filePath(QStringLiteral("locked.tif"));
        QVERIFY(WriteTestFile(locked, "old"));
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0444) == 0);
        // As root, permission bits alone would not stop the write, so this refusal has to come
        // from CopyFileReplacing looking at the target's mode.
        QVERIFY_THROWS_EXCEPTION(Failure, CopyFileReplacing(source, locked));
        QCOMPARE(ReadTestFile(locked), QByteArray("old"));
        QCOMPARE(modeOf(locked), mode_t(0444));
        // No entry containing the filter text may remain. Hidden files are included, so a leftover
        // temporary whose name starts with a dot is also seen.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".pelvorin")),
                 QStringList());
    }

    // A result moved out of the work folder ends as a copy would: the same
    // content, modes and refusals, by a rename on one file system and by a
    // copy across two.
    void moveReplacing()
    {
        QTemporaryDir dir;
        const auto modeOf = [](const QString &path) {
            struct stat status {};
            ::stat(QFile::encodeName(path).constData(), &status);
            return status.st_mode & 07777;
        };
        // Each source is made with mode 0600, so the checks can tell the target's rules apart from
        // the source's mode. The write result is not checked here.
        const auto result = [&](const QString &name) {
            const QString path = dir.filePath(name);
            WriteTestFile(path, "new");
            ::chmod(QFile::encodeName(path).constData(), 0600); // as the converter writes it
            return path;
        };

        const mode_t saved = ::umask(027);
        QString source = result(QStringLiteral("a.tif"));
        // The file is moved under umask 027, so it must end as 0640 and not keep the source's
        // 0600.
        MoveFileReplacing(source, dir.filePath(QStringLiteral("new.tif")));
        ::umask(saved);
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(ReadTestFile(dir.filePath(QStringLiteral("new.tif"))), QByteArray("new"));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("new.tif"))), mode_t(0640));

        const QString shared = dir.filePath(QStringLiteral("shared.tif"));
        QVERIFY(WriteTestFile(shared, "old"));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0664) == 0);
        MoveFileReplacing(result(QStringLiteral("b.tif")), shared);
        QCOMPARE(modeOf(shared), mode_t(0664));
        QCOMPARE(ReadTestFile(shared), QByteArray("new"));

        const QString locked = dir.filePath(QStringLiteral("locked.tif"));
        QVERIFY(WriteTestFile(locked, "old"));
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0444) == 0);
        source = result(QStringLiteral("c.tif"));
        // A refused move leaves both the locked target and the source in place.
        QVERIFY_THROWS_EXCEPTION(Failure, MoveFileReplacing(source, locked));
        QCOMPARE(ReadTestFile(locked), QByteArray("old"));
        QVERIFY(QFileInfo::exists(source));
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 MoveFileReplacing(source, dir.filePath(QStringLiteral("no/such/x"))));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".pelvorin")),
                 QStringList());

        // Across file systems (a small one mounted for the test) it is copied.
        const QString disk = dir.filePath(QStringLiteral("disk"));
        QDir().mkpath(disk);
        // This step comes last because QSKIP ends the slot. Every check on a single file system
        // has already run when a run without root skips here.
        if (::getuid() != 0 ||
            ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("a second file system needs the superuser (as in CI)");
        source = result(QStringLiteral("d.tif"));
        MoveFileReplacing(source, disk + QStringLiteral("/d.tif"));
        // The result is read before the umount and compared after it, so a failing check cannot
        // leave the tmpfs mounted.
        const QByteArray moved = ReadTestFile(disk + QStringLiteral("/d.tif"));
        ::umount(QFile::encodeName(disk).constData());
        QCOMPARE(moved, QByteArray("new"));
        // After a move across file systems the source must be gone, so the copy is followed by
        // removing the source.
        QVERIFY(!QFileInfo::exists(source));
    }
};

PELVORIN_CORE_TEST_MAIN(TestPaths)
#include "test_paths.moc"
