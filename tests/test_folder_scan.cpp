// The folder scan on real temporary trees: level order, recursion, folders
// that cannot be listed, refused names, links, and the file listing.
#include "core/base/failure.h"
#include "core/joblist/folder_scan.h"
#include "core/report/error_report.h"
#include "support/fake_dialogs.h"
#include "support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lists as the file system does, except that the named folders fail with the
// given error number, as a folder the user may not read does.
class FailingLister : public FolderLister {
public:
    // Keys are passed through cleanPath, and list() cleans its argument the same way, so a path
    // matches with or without a trailing slash.
    QHash<QString, int> failures; // clean path -> error number
    QList<FolderEntry> list(const QString &folder) const override
    {
        // value() returns 0 for a key that is absent, so 0 means the folder is listed normally.
        if (const int number = failures.value(QDir::cleanPath(folder)))
            throw Failure(QStringLiteral("listing refused"), number);
        // Any folder not named in failures is listed by the base lister.
        return FolderLister::list(folder);
    }
};

// A temporary folder tree with a fake dialog service, so any box the scan shows is recorded rather
// than displayed.
struct Tree {
    QTemporaryDir dir;
    // Members are initialised in declaration order, so root can read dir.path() only because dir
    // is declared above it; boxes depends on dialogs in the same way.
    QString root = dir.path() + QLatin1Char('/');
    FakeDialogs dialogs;
    FailureBoxes boxes{dialogs};
    FolderLister lister;
    // Counts each call of the yield callback passed to the scan.
    int yields = 0;

    explicit Tree(const QStringList &folders)
    {
        for (const QString &folder : folders)
            QDir().mkpath(root + folder);
    }
    // The list starts with the root alone, and AddSubfolders appends what it finds to the same
    // list, so the root stays first.
    QStringList scan(bool recurse = true, const FolderLister *other = nullptr)
    {
        QStringList folders = {root};
        AddSubfolders(folders, recurse,
                      ScanContext{boxes, other ? *other : lister, [this] { ++yields; }, {}});
        return folders;
    }
    QString path(const QString &relative) const { return root + relative + QLatin1Char('/'); }
};

QSet<QString> AsSet(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

QStringList Names(const FileNameArray &array)
{
    QStringList names;
    // Names run from index 1 to upperBound; index 0 is not a name, and the empty listing below
    // shows at(0) as an empty string.
    for (int i = 1; i <= array.upperBound(); ++i)
        names.append(array.at(i));
    return names;
}

} // namespace

class TestFolderScan : public QObject {
    Q_OBJECT

private slots:
    void foldersComeLevelByLevelGroupedByParent()
    {
        Tree tree({QStringLiteral("A/A1"), QStringLiteral("B/B1"), QStringLiteral("B/B2/B21")});
        const QStringList folders = tree.scan();
        // Seven folders: the root, A, B, A1, B1, B2 and B21.
        QCOMPARE(folders.size(), 7);
        QCOMPARE(folders[0], tree.root);
        // The order within one level is not fixed, so the first level is compared as a set.
        QCOMPARE(QSet<QString>(folders.begin() + 1, folders.begin() + 3),
                 (QSet<QString>{tree.path(QStringLiteral("A")), tree.path(QStringLiteral("B"))}));
        // The second level follows its parents' order; the third comes last.
        const bool aFirst = folders[1] == tree.path(QStringLiteral("A"));
        // Children follow their parents' order: with A first, A1 is at 3 and B's children are at 4
        // and 5; with B first, B's children take 3 and 4 and A1 is at 5.
        QCOMPARE(folders[aFirst ? 3 : 5], tree.path(QStringLiteral("A/A1")));
        QCOMPARE(QSet<QString>(folders.begin() + (aFirst ? 4 : 3), folders.begin() + (aFirst ? 6 : 5)),
                 (QSet<QString>{tree.path(QStringLiteral("B/B1")), tree.path(QStringLiteral("B/B2"))}));
        // B21 is the only third-level folder, so it comes last either way.
        QCOMPARE(folders[6], tree.path(QStringLiteral("B/B2/B21")));
        QVERIFY(tree.yields >= 7); // the window is served once per folder and per sub-folder
        // A scan that meets no failure shows no box.
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    void withoutRecursionOnlyDirectSubFolders()
    {
        Tree tree({QStringLiteral("A/A1"), QStringLiteral("B")});
        QCOMPARE(AsSet(tree.scan(false)),
                 (QSet<QString>{tree.root, tree.path(QStringLiteral("A")), tree.path(QStringLiteral("B"))}));
        QStringList empty;
        // With no start folder, nothing is added, and an empty yield callback is accepted.
        AddSubfolders(empty, true, ScanContext{tree.boxes, tree.lister, {}, {}});
        QVERIFY(empty.isEmpty());
    }

    void aFolderThatCannotBeListedIsRemovedWithItsContents_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("removed");
        // Permission denied and path not found drop the folder itself; any other error number
        // keeps the folder, and in every case its contents are left out.
        QTest::newRow("permission denied") << int(ErrorNumber::PermissionDenied) << true;
        QTest::newRow("path not found") << int(ErrorNumber::PathNotFound) << true;
        QTest::newRow("other failure") << int(ErrorNumber::PathFileAccessError) << false;
    }

    void aFolderThatCannotBeListedIsRemovedWithItsContents()
    {
        QFETCH(int, number);
        QFETCH(bool, removed);
        Tree tree({QStringLiteral("A/A1"), QStringLiteral("B/B1")});
        FailingLister lister;
        lister.failures.insert(QDir::cleanPath(tree.path(QStringLiteral("B"))), number);
        const QStringList folders = tree.scan(true, &lister);
        // The failure on B does not stop the scan of A.
        QVERIFY(folders.contains(tree.path(QStringLiteral("A/A1"))));
        QVERIFY(!folders.contains(tree.path(QStringLiteral("B/B1"))));
        QCOMPARE(folders.contains(tree.path(QStringLiteral("B"))), !removed);
        // None of these listing failures shows a box.
        QVERIFY(tree.dialogs.messages.isEmpty());

        // The start folder itself goes the same way.
        lister.failures.insert(QDir::cleanPath(tree.root), number);
        // The failure entry for B is still present; once the root fails as well, the result is
        // either empty or the root alone, by the same rule.
        QCOMPARE(tree.scan(true, &lister), removed ? QStringList() : QStringList{tree.root});
    }

    void anUnreadableFolderForReal()
    {
        // The superuser can read a folder without permissions, so listing it would not fail.
        if (::getuid() == 0)
            QSKIP("the superuser reads every folder; the lister seam covers this case");
        Tree tree({QStringLiteral("A/A1"), QStringLiteral("B/B1")});
        // With every permission removed, listing B fails, so B and its contents are left out of
        // the result.
        QFile::setPermissions(tree.path(QStringLiteral("B")), QFileDevice::Permissions());
        const QStringList folders = tree.scan();
        // Permissions are restored before any check, so the temporary tree can still be removed if
        // a comparison ends the test early.
        QFile::setPermissions(tree.path(QStringLiteral("B")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(AsSet(folders), (QSet<QString>{tree.root, tree.path(QStringLiteral("A")),
                                                tree.path(QStringLiteral("A/A1"))}));
    }

    // Every name Linux can hold is scanned: "?", control characters, paths
    // beyond Windows' 260 characters. Only names whose bytes are not text
    // are left out, and the scan says so.
    void legalNamesAreScannedAndUnusableOnesReported()
    {
        Tree tree({QStringLiteral("good/below")});
        const QByteArray root = QFile::encodeName(tree.root);
        // The bytes 0xff 0xfe are not valid UTF-8, so this name has no text form.
        const QByteArray unusable("bad\xff\xfeutf8");
        for (const QByteArray &name : {QByteArray("ctl\x01name"), unusable, QByteArray("what?")}) {
            // Made with mkdir on the raw bytes, because a QString path would go through text
            // encoding.
            QVERIFY(::mkdir((root + name).constData(), 0700) == 0);
            QVERIFY(::mkdir((root + name + "/below").constData(), 0700) == 0);
        }
        // Three levels of 100 characters put the bottom folder more than 300 characters below the
        // root.
        const QString longName(100, QLatin1Char('l'));
        const QString deep = QStringList{longName, longName, longName}.join(QLatin1Char('/'));
        QVERIFY(QDir().mkpath(tree.root + deep + QStringLiteral("/bottom")));

        QList<LeftOut> leftOut;
        QStringList folders = {tree.root};
        // The fifth ScanContext field receives each entry the scan leaves out.
        AddSubfolders(folders, true, ScanContext{tree.boxes, tree.lister, {}, {}, [&](const LeftOut &item) {
                                                     leftOut.append(item);
                                                 }});
        QSet<QString> expected{tree.root,
                               tree.path(QStringLiteral("good")),
                               tree.path(QStringLiteral("good/below")),
                               tree.path(QStringLiteral("ctl\x01name")),
                               tree.path(QStringLiteral("ctl\x01name/below")),
                               tree.path(QStringLiteral("what?")),
                               tree.path(QStringLiteral("what?/below")),
                               tree.path(deep + QStringLiteral("/bottom"))};
        // Every intermediate level of the deep path is in the result as well.
        for (const QString &level : {longName, longName + QLatin1Char('/') + longName, deep})
            expected.insert(tree.path(level));
        QCOMPARE(AsSet(folders), expected);
        // Only the unusable name is reported, and its "below" folder is never reached.
        QCOMPARE(leftOut.size(), 1);
        QCOMPARE(leftOut[0].reason, LeftOut::Reason::UnusableName);
        // Only the readable start of the path is compared, because the rest is not text.
        QVERIFY(leftOut[0].path.startsWith(tree.root + QStringLiteral("bad")));
        // Removed with rmdir on the same raw bytes they were made from.
        for (const QByteArray &name : {QByteArray("ctl\x01name"), unusable, QByteArray("what?")}) {
            ::rmdir((root + name + "/below").constData());
            ::rmdir((root + name).constData());
        }
    }

    // Within a folder, names come in the order a file manager shows them,
    // whatever order the file system keeps: folders and files alike.
    void namesComeInNameOrder()
    {
        // Names of mixed case: the expected order ignores case, and where two names differ only in
        // case, Beta comes before beta.
        const QStringList shuffled = {QStringLiteral("zeta"), QStringLiteral("Mid"), QStringLiteral("beta"),
                                      QStringLiteral("alpha"), QStringLiteral("Beta")};
        Tree tree(shuffled);
        // Each name also becomes a .ps file beside its folder, so the file listing is checked on
        // the same names.
        for (const QString &name : shuffled)
            QVERIFY(WriteTestFile(tree.root + name + QStringLiteral(".ps"), "x"));
        QCOMPARE(tree.scan(false),
                 (QStringList{tree.root, tree.path(QStringLiteral("alpha")),
                              tree.path(QStringLiteral("Beta")), tree.path(QStringLiteral("beta")),
                              tree.path(QStringLiteral("Mid")), tree.path(QStringLiteral("zeta"))}));
        QCOMPARE(
            Names(ListFilesInFolder(tree.root, QStringLiteral("*.ps"))),
            (QStringList{QStringLiteral("alpha.ps"), QStringLiteral("Beta.ps"), QStringLiteral("beta.ps"),
                         QStringLiteral("Mid.ps"), QStringLiteral("zeta.ps")}));
    }

    // Matching entries the listing cannot take are told, with the reason.
    void refusedFilesAreTold()
    {
        QTemporaryDir dir;
        const QByteArray base = QFile::encodeName(dir.path()) + '/';
        QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("good.ps")), "x"));
        // A named pipe, a link to a missing file, and a name containing an invalid byte all match
        // *.ps, yet none of them can be listed.
        QVERIFY(::mkfifo((base + "pipe.ps").constData(), 0600) == 0);
        QVERIFY(
            QFile::link(dir.filePath(QStringLiteral("gone.ps")), dir.filePath(QStringLiteral("broken.ps"))));
        // Created with open on the raw bytes, because the name is not valid UTF-8.
        const int fd = ::open((base + "bad\xff.ps").constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        QList<LeftOut> leftOut;
        const FileNameArray names = ListFilesInFolder(dir.path(), QStringLiteral("*.ps"), FolderLister(),
                                                      [&](const LeftOut &item) { leftOut.append(item); });
        QCOMPARE(Names(names), QStringList{QStringLiteral("good.ps")});
        // The unusable name is reported first, followed by broken.ps and pipe.ps in name order.
        QCOMPARE(leftOut.size(), 3);
        QCOMPARE(leftOut[0].reason, LeftOut::Reason::UnusableName);
        QCOMPARE(leftOut[1].path, dir.filePath(QStringLiteral("broken.ps")));
        QCOMPARE(leftOut[1].reason, LeftOut::Reason::NotRegularFile);
        QCOMPARE(leftOut[2].path, dir.filePath(QStringLiteral("pipe.ps")));
        QCOMPARE(leftOut[2].reason, LeftOut::Reason::NotRegularFile);
        ::unlink((base + "bad\xff.ps").constData());
    }

    void linksToFoldersAreNotFollowed()
    {
        Tree tree({QStringLiteral("A/A1")});
        // A link back to the top would loop; two such links would grow without bound.
        QVERIFY(QFile::link(tree.root, tree.root + QStringLiteral("A/up")));
        QVERIFY(QFile::link(tree.path(QStringLiteral("A")), tree.root + QStringLiteral("A/A1/side")));
        QVERIFY(WriteTestFile(tree.root + QStringLiteral("A/real.ps"), "x"));
        QVERIFY(QFile::link(tree.root + QStringLiteral("A/real.ps"),
                            tree.root + QStringLiteral("A/A1/linked.ps")));
        QElapsedTimer timer;
        timer.start();
        const QStringList folders = tree.scan();
        // A scan that followed the links would not finish within this time.
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(folders,
                 (QStringList{tree.root, tree.path(QStringLiteral("A")), tree.path(QStringLiteral("A/A1"))}));
        // Files reached through links are listed as files.
        QCOMPARE(Names(ListFilesInFolder(tree.root + QStringLiteral("A/A1"), QStringLiteral("*.ps"))),
                 QStringList{QStringLiteral("linked.ps")});
    }

    void listingGrowsTrimsAndIsEmptyAtZero()
    {
        QTemporaryDir dir;
        // 120 matching files plus one file that does not match the pattern.
        for (int i = 0; i < 120; ++i)
            QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("f%1.ps").arg(i)), "x"));
        QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("other.txt")), "x"));
        const FileNameArray all = ListFilesInFolder(dir.path(), QStringLiteral("*.ps"));
        QCOMPARE(all.upperBound(), 120);
        const QStringList names = Names(all);
        QCOMPARE(AsSet(names).size(), 120);
        QVERIFY(!names.contains(QStringLiteral("other.txt")));

        // A trailing slash on the folder is accepted; with no match, upperBound is 0 and at(0) is
        // an empty string.
        const FileNameArray none = ListFilesInFolder(dir.path() + QLatin1Char('/'), QStringLiteral("*.eps"));
        QCOMPARE(none.upperBound(), 0);
        QCOMPARE(none.at(0), QString());
        // Listing a missing folder throws a Failure instead of returning an empty list.
        QVERIFY_THROWS_EXCEPTION(Failure, ListFilesInFolder(dir.filePath(QStringLiteral("missing")), "*.*"));
    }

    void listingShowsFilesOnly()
    {
        QTemporaryDir dir;
        // A folder and a pipe with names that match are both left out of the listing.
        QDir(dir.path()).mkpath(QStringLiteral("folder.ps"));
        for (const char *name : {"noext", "X.PS", ".hidden.ps", "a[1].ps"})
            QVERIFY(WriteTestFile(dir.filePath(QLatin1String(name)), "x"));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.ps"))).constData(), 0600) == 0);
        const auto listed = [&](const char *pattern) {
            return AsSet(Names(ListFilesInFolder(dir.path(), QLatin1String(pattern))));
        };
        // *.* matches a name with no dot, as noext shows, and * gives the same set.
        QCOMPARE(listed("*.*"), (QSet<QString>{"noext", "X.PS", ".hidden.ps", "a[1].ps"}));
        QCOMPARE(listed("*"), (QSet<QString>{"noext", "X.PS", ".hidden.ps", "a[1].ps"}));
        // Matching ignores case, so X.PS matches *.ps, and a leading dot does not hide a file.
        QCOMPARE(listed("*.ps"), (QSet<QString>{"X.PS", ".hidden.ps", "a[1].ps"}));
        // Brackets are plain characters rather than a set, so *.[1].ps needs a literal dot before
        // [1].
        QCOMPARE(listed("*.[1].ps"), QSet<QString>());
        QCOMPARE(listed("a[1]*"), QSet<QString>{"a[1].ps"});
    }

    void wildcards_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        // The rows follow the listing rules: case is ignored, *.* matches a name with no dot, ?
        // needs exactly one character, and brackets are literal.
        QTest::newRow("star dot") << "report.ps"
                                  << "*.ps" << true;
        QTest::newRow("case") << "REPORT.Ps"
                              << "*.ps" << true;
        QTest::newRow("other extension") << "report.psx"
                                         << "*.ps" << false;
        QTest::newRow("all with dot") << "noext"
                                      << "*.*" << true;
        QTest::newRow("question mark") << "a1.ps"
                                       << "a?.ps" << true;
        QTest::newRow("question needs one") << "a.ps"
                                            << "a?.ps" << false;
        QTest::newRow("two stars") << "x.final.ps"
                                   << "*.*.ps" << true;
        QTest::newRow("bracket is plain") << "a[b].txt"
                                          << "*.[b].txt" << false;
        QTest::newRow("bracket itself") << "a[b].txt"
                                        << "a[b]*" << true;
        QTest::newRow("no match") << "a.ps"
                                  << "*.txt" << false;
    }

    void wildcards()
    {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        QCOMPARE(MatchesWildcard(name, pattern), matches);
    }

    void fileAndNameTests()
    {
        QTemporaryDir dir;
        const QString hidden = dir.filePath(QStringLiteral(".hidden"));
        QVERIFY(WriteTestFile(hidden, "x"));
        const QString fifo = dir.filePath(QStringLiteral("pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // IsExistingFile holds only for a regular file, hidden or not; a folder, a missing path, a
        // pipe and a device all fail it.
        QVERIFY(IsExistingFile(hidden));
        QVERIFY(!IsExistingFile(dir.path()));
        QVERIFY(!IsExistingFile(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!IsExistingFile(fifo));
        QVERIFY(!IsExistingFile(QStringLiteral("/dev/null")));
        // IsSpecialFile holds for a pipe and a device, but not for a file, a folder or a missing
        // path.
        QVERIFY(IsSpecialFile(fifo) && IsSpecialFile(QStringLiteral("/dev/null")));
        QVERIFY(!IsSpecialFile(hidden) && !IsSpecialFile(dir.path()) &&
                !IsSpecialFile(dir.filePath("missing")));

        // The mask keeps two bits: the dot name sets Hidden, and a plain file does not set
        // Directory.
        QCOMPARE(AttributeValue(hidden) & (Attribute::Hidden | Attribute::Directory), Attribute::Hidden);
        QCOMPARE(AttributeValue(dir.path()) & Attribute::Directory, Attribute::Directory);
        // A missing path throws instead of returning empty attributes.
        QVERIFY_THROWS_EXCEPTION(Failure, AttributeValue(dir.filePath(QStringLiteral("missing"))));

        // Windows' names refuse control characters and "?"; Linux holds them.
        const QChar windows = QLatin1Char('\\');
        for (const QString &name :
             {QStringLiteral("plain name"), QStringLiteral("Zürich"), QStringLiteral("日本")})
            QVERIFY2(!HasInvalidChars(name, windows) && !HasInvalidChars(name, QLatin1Char('/')),
                     qPrintable(name));
        // Tab, "?", the characters 0x85 and 0x7f, and the replacement character are refused under
        // the Windows rules and accepted under the Linux rules.
        for (const QString &name :
             {QStringLiteral("a\tb"), QStringLiteral("a?b"), QString(QChar(0x85)), QString(QChar(0x7f)),
              QStringLiteral("x") + QChar::ReplacementCharacter}) {
            QVERIFY(HasInvalidChars(name, windows));
            QVERIFY(!HasInvalidChars(name, QLatin1Char('/')));
        }
    }
};

// Provides this test's main function; the moc include follows for the Q_OBJECT class.
PELVORIN_CORE_TEST_MAIN(TestFolderScan)
#include "test_folder_scan.moc"
