// The converter's fork server with real Ghostscript, through `pelvorin
// --convert`: documents that try to leave something behind for the next file,
// pixel identity with fresh Ghostscript runs, the time limit, the messages
// its client keeps, and no process left after a stop or the program's death.
#include "core/settings/settings_store.h"
#include "gsfork_protocol.h"
#include "support/test_main.h"
#include "support/tiff_pages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <QScopeGuard>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Shows on its page what a document before it could have changed: the font
// and global dictionaries, user and system parameters, the page device, the
// save level, and the operators a page is drawn with.
const QByteArray Probe = R"(%!PS
<< /PageSize [595 842] >> setpagedevice
/flag { { 0 0.6 0 } { 0.9 0 0 } ifelse setrgbcolor } def
/row 0 def
/mark { flag 72 row 40 mul 100 add 30 30 rectfill /row row 1 add def } def
FontDirectory length 0 eq mark
GlobalFontDirectory length 0 eq mark
globaldict /pelvorinLeak known not mark
userdict /pelvorinLeak known not mark
currentuserparams /MaxOpStack get 65536 lt mark
vmstatus pop pop 1 eq mark
currentpagedevice /PageSize get 0 get 595 eq mark
/showpage load type /operatortype eq mark
/Helvetica findfont /FontName get /Helvetica eq mark
0 setgray /Helvetica findfont 24 scalefont setfont 72 760 moveto (Probe of what a file leaves) show
showpage
)";

const QByteArray Letter = R"(%!PS
<< /PageSize [595 842] >> setpagedevice
/Times-Roman findfont 12 scalefont setfont
0 1 30 { 72 exch 20 mul 100 add moveto (An ordinary page of text, after a hostile one.) show } for
0.2 0.4 0.8 setrgbcolor 300 600 150 100 rectfill
showpage
)";

using Result = ProgramResult;

// The real program with a TEMP of its own, and a PATH without Ghostscript
// when asked: then only the fork server can render.
struct Scratch {
    QTemporaryDir dir;
    QString in = dir.filePath(QStringLiteral("in"));
    QString temp = dir.filePath(QStringLiteral("temp"));
    QString tools = dir.filePath(QStringLiteral("tools"));

    Scratch()
    {
        for (const QString &folder : {in, temp, tools})
            QDir().mkpath(folder);
        // The tools the converter script uses, Ghostscript left out.
        for (const char *tool : {"sh", "awk", "rm", "mv", "cat", "mkdir", "nproc"}) {
            const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
            if (!found.isEmpty())
                QFile::link(found, tools + QLatin1Char('/') + QString::fromLatin1(tool));
        }
    }
    QString input(const QString &name, const QByteArray &content) const
    {
        const QString path = in + QLatin1Char('/') + name;
        WriteTestFile(path, content);
        return path;
    }
    QProcessEnvironment environment(bool withoutGhostscript, int pageWorkers = 1) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("TEMP"), temp);
        // A fixed number of page workers, so that every document and every
        // part goes to the fork server.
        if (withoutGhostscript) {
            env.insert(QStringLiteral("PATH"), tools);
            env.insert(QStringLiteral("PELVORIN_PAGE_WORKERS"), QString::number(pageWorkers));
        }
        return env;
    }
    QStringList arguments(const QString &out, int jobs, const QStringList &extra) const
    {
        return QStringList{QStringLiteral("--convert"), QStringLiteral("--jobs"), QString::number(jobs),
                           QStringLiteral("--output"), out} +
               extra;
    }
    // Waits until the program's fork server has a child at work on a file:
    // the server, its child, the script and the client all work in the work
    // folder. The server's process id, or 0 when that never comes.
    qint64 waitForServerAtWork(const QProcess &program) const
    {
        qint64 server = 0;
        const auto atWork = [&] {
            const QList<qint64> working = ProcessesWorkingIn(temp);
            for (const qint64 pid : working) {
                const std::optional<ProcessState> process = ProcessStateOf(pid);
                if (process && process->parent == program.processId() &&
                    process->command == QLatin1String("pelvorin-gsfork"))
                    server = pid;
            }
            return server != 0 && working.size() >= 4;
        };
        // A moment is enough, as for WaitForProcessesWorkingIn: the count rises and falls.
        return QTest::qWaitFor(atWork, 20000) ? server : 0;
    }
    Result run(const QString &out, int jobs, const QStringList &extra, bool withoutGhostscript = false,
               int pageWorkers = 1) const
    {
        QDir().mkpath(out);
        return RunToEnd(QStringLiteral(PELVORIN_PROGRAM), arguments(out, jobs, extra),
                        environment(withoutGhostscript, pageWorkers), 180000);
    }
};

// A page of one colour all over shows nothing a test could compare.
bool IsBlank(const TiffPage &page)
{
    return page.pixels.count(page.pixels.front()) == page.pixels.size();
}

void ComparePages(const QString &served, const QString &fresh)
{
    const QList<TiffPage> a = ReadTiffPages(served);
    const QList<TiffPage> b = ReadTiffPages(fresh);
    QVERIFY2(!a.isEmpty(), qPrintable(served));
    QCOMPARE(a.size(), b.size());
    for (qsizetype page = 0; page < a.size(); ++page)
        QVERIFY2(a[page] == b[page], qPrintable(QStringLiteral("%1 page %2").arg(served).arg(page + 1)));
}

// The test documents and the samples, all but the one that never ends.
QStringList ComparedDocuments()
{
    QStringList documents;
    for (const QString &folder :
         {QStringLiteral(PELVORIN_TEST_DATA), QStringLiteral(PELVORIN_APPDIR_SOURCE "/Samples")}) {
        for (const QFileInfo &file : QDir(folder).entryInfoList(
                 {QStringLiteral("*.ps"), QStringLiteral("*.eps")}, QDir::Files, QDir::Name)) {
            if (file.fileName() != QLatin1String("hangs-on-page-two.ps"))
                documents.append(file.filePath());
        }
    }
    return documents;
}

// Two runs' folders hold the same TIFFs, page for page.
void CompareResultFolders(const QString &served, const QString &fresh)
{
    const QStringList results = QDir(fresh).entryList({QStringLiteral("*.tif")}, QDir::Files, QDir::Name);
    QCOMPARE(QDir(served).entryList({QStringLiteral("*.tif")}, QDir::Files, QDir::Name), results);
    QVERIFY(results.size() > 5);
    for (const QString &name : results)
        ComparePages(served + QLatin1Char('/') + name, fresh + QLatin1Char('/') + name);
}

// A fork server started by hand in a private folder of its own, as the
// program starts it, with a document ready as current.ps.
struct DirectServer {
    QTemporaryDir work;
    QProcess server;

    explicit DirectServer(const QByteArray &document)
    {
        WriteTestFile(work.filePath(QStringLiteral("current.ps")), document);
    }
    ~DirectServer()
    {
        server.kill();
        server.waitForFinished(5000);
    }
    QString socketPath() const { return work.filePath(QStringLiteral("gsfork.sock")); }
    bool start(const QList<QPair<QString, QString>> &variables = {})
    {
        if (!QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
            !QDir(work.path()).mkdir(QStringLiteral("gstmp")))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), work.filePath(QStringLiteral("gstmp")));
        for (const auto &[name, value] : variables)
            env.insert(name, value);
        server.setProcessEnvironment(env);
        server.setWorkingDirectory(work.path());
        server.start(QStringLiteral(PELVORIN_GSFORK),
                     {QStringLiteral("serve"), QStringLiteral("gsfork.sock")});
        if (!server.waitForStarted())
            return false;
        return QTest::qWaitFor([this] { return QFileInfo::exists(socketPath()); }, 10000);
    }
    // Hands current.ps to the server as the converter script does, with
    // Ghostscript arguments of the test's own after the usual ones; the
    // client's exit code.
    int runClient(const QStringList &extra = {})
    {
        QProcess client;
        client.setWorkingDirectory(work.path());
        client.start(QStringLiteral(PELVORIN_GSJOB),
                     QStringList{QStringLiteral("gsfork.sock"), QStringLiteral("current.tif"),
                                 QStringLiteral("current.log"), QStringLiteral("-sDEVICE=tiffg4"),
                                 QStringLiteral("-r72")} +
                         extra);
        return client.waitForFinished(30000) && client.exitStatus() == QProcess::NormalExit
                   ? client.exitCode()
                   : -1;
    }
    // Sends a well-formed request with one descriptor where the server takes
    // two, and waits for the server's answer; false when it never comes.
    bool sendWithOneDescriptor()
    {
        const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto closeConnection = qScopeGuard([connection] { ::close(connection); });
        bool fits = false;
        const sockaddr_un address = gsfork::SocketAddress(QFile::encodeName(socketPath()).constData(), fits);
        if (connection < 0 ||
            ::connect(connection, reinterpret_cast<const sockaddr *>(&address), sizeof address))
            return false;
        const QByteArray request("current.tif\0-r72\0", 17);
        const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const auto closeDescriptor = qScopeGuard([descriptor] { ::close(descriptor); });
        if (!gsfork::SendSizeWithDescriptors(connection, std::uint32_t(request.size()), &descriptor, 1))
            return false;
        gsfork::SendAll(connection, request.constData(), std::size_t(request.size()));
        std::int32_t answer = 0;
        return gsfork::ReceiveAll(connection, &answer, sizeof answer) && answer == gsfork::NotServed;
    }
};

} // namespace

class TestForkServer : public QObject {
    Q_OBJECT

private slots:
    void hostileDocumentsLeaveNothingForTheNext_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("operators and fonts redefined")
            << QByteArray("%!PS\n/showpage { } def userdict /moveto { pop pop } put\n"
                          "/Helvetica /Courier findfont definefont pop\n/findfont { pop /Courier findfont } "
                          "bind def\nshowpage\n");
        QTest::newRow("global memory") << QByteArray(
            "%!PS\ntrue setglobal globaldict /pelvorinLeak true put\n"
            "/Helvetica /Times-Roman findfont definefont pop /Other 10 dict definefont pop false setglobal\n"
            "userdict /pelvorinLeak true put showpage\n");
        QTest::newRow("exitserver with the default password") << QByteArray(
            "%!PS\nserverdict begin 0 exitserver\nuserdict /pelvorinLeak true put /showpage { } def\n"
            "true 0 startjob pop userdict /pelvorinLeak true put\n");
        QTest::newRow("user and system parameters")
            << QByteArray("%!PS\n<< /MaxOpStack 100000 /MaxFontItem 1 >> setuserparams\n"
                          "<< /MaxFontCache 1 /Password 0 >> setsystemparams\nshowpage\n");
        QTest::newRow("page device left changed")
            << QByteArray("%!PS\n<< /PageSize [200 300] /HWResolution [72 72] >> setpagedevice\n"
                          "0 0 100 100 rectfill showpage\n<< /PageSize [100 100] >> setpagedevice\n");
        QTest::newRow("reads standard input")
            << QByteArray("%!PS\n(%stdin) (r) file dup 100 string readstring pop pop closefile\n0 0 50 50 "
                          "rectfill showpage\n");
        QTest::newRow("writes standard output")
            << QByteArray("%!PS\n(%stdout) (w) file dup (job done\\n) writestring flushfile\nshowpage\n");
        QTest::newRow("quits in the middle")
            << QByteArray("%!PS\n0 0 50 50 rectfill showpage\nquit\n0 0 500 500 rectfill showpage\n");
        QTest::newRow("error mid-page")
            << QByteArray("%!PS\n/Helvetica findfont 12 scalefont setfont 72 72 moveto (x) show nosuchop\n");
        QTest::newRow("hangs") << QByteArray("%!PS\n0 0 50 50 rectfill\n{ } loop\n");
    }

    // Each hostile document is followed by ordinary ones; their pixels are
    // those of fresh Ghostscript runs, and without gs on the PATH only the
    // fork server can have drawn them.
    void hostileDocumentsLeaveNothingForTheNext()
    {
        QFETCH(QByteArray, document);
        Scratch scratch;
        const QStringList inputs = {scratch.input(QStringLiteral("1-hostile.ps"), document),
                                    scratch.input(QStringLiteral("2-probe.ps"), Probe),
                                    scratch.input(QStringLiteral("3-letter.ps"), Letter)};
        const QStringList extra = QStringList{QStringLiteral("--timeout"), QStringLiteral("5")} + inputs;
        const QString served = scratch.dir.filePath(QStringLiteral("served"));
        const QString fresh = scratch.dir.filePath(QStringLiteral("fresh"));
        const Result withServer = scratch.run(served, 1, extra, true);
        const Result without = scratch.run(fresh, 1, QStringList{QStringLiteral("--no-fork-server")} + extra);
        QVERIFY2(!withServer.err.contains(QLatin1String("failed ") + inputs[1]), qPrintable(withServer.err));
        QVERIFY2(!withServer.err.contains(QLatin1String("failed ") + inputs[2]), qPrintable(withServer.err));
        // The probe's marks are on its page, so that a change would show.
        const QList<TiffPage> probe = ReadTiffPages(fresh + QStringLiteral("/2-probe.tif"));
        QVERIFY(!probe.isEmpty() && !IsBlank(probe.front()));
        for (const char *name : {"2-probe.tif", "3-letter.tif"})
            ComparePages(served + QLatin1Char('/') + QLatin1String(name),
                         fresh + QLatin1Char('/') + QLatin1String(name));
        // The hostile document itself gets what a fresh run gives it.
        QCOMPARE(QFileInfo::exists(served + QStringLiteral("/1-hostile.tif")),
                 QFileInfo::exists(fresh + QStringLiteral("/1-hostile.tif")));
        if (QFileInfo::exists(fresh + QStringLiteral("/1-hostile.tif")))
            ComparePages(served + QStringLiteral("/1-hostile.tif"), fresh + QStringLiteral("/1-hostile.tif"));
        QCOMPARE(withServer.status, without.status);
    }

    // The test documents and the samples give the pixels of fresh runs.
    void pixelsEqualFreshRuns()
    {
        Scratch scratch;
        const QStringList inputs = ComparedDocuments();
        QVERIFY(inputs.size() > 10);
        // With no Ghostscript on the PATH: one converter with every document
        // served whole, then with three page workers whose parts are served;
        // then two converters sharing the cores as they do by default.
        struct Pass {
            int jobs;
            bool withoutGhostscript;
            int pageWorkers;
        };
        for (const Pass pass : {Pass{1, true, 1}, Pass{1, true, 3}, Pass{2, false, 0}}) {
            const int jobs = pass.jobs;
            const QString name = QStringLiteral("%1-%2").arg(jobs).arg(pass.pageWorkers);
            const QString served = scratch.dir.filePath(QStringLiteral("served") + name);
            const QString fresh = scratch.dir.filePath(QStringLiteral("fresh") + name);
            const Result withServer =
                scratch.run(served, jobs, inputs, pass.withoutGhostscript, pass.pageWorkers);
            const Result without =
                scratch.run(fresh, jobs, QStringList{QStringLiteral("--no-fork-server")} + inputs);
            QCOMPARE(withServer.status, without.status);
            CompareResultFolders(served, fresh);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Every colour mode that encodes LZW, through the server's own encoder,
    // gives the pixels of a fresh Ghostscript run with libtiff's encoder.
    void everyLzwModeGivesTheFreshRunsPixels_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("grey") << QStringList{QStringLiteral("--colour"), QStringLiteral("grey")}
                              << QByteArray();
        QTest::newRow("cmyk") << QStringList{QStringLiteral("--colour"), QStringLiteral("cmyk")}
                              << QByteArray();
        QTest::newRow("48-bit colour") << QStringList() << QByteArray("device=tiff48nc\n");
        QTest::newRow("black and white in LZW")
            << QStringList{QStringLiteral("--colour"), QStringLiteral("mono"),
                           QStringLiteral("--compression"), QStringLiteral("lzw")}
            << QByteArray();
    }

    void everyLzwModeGivesTheFreshRunsPixels()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, settings);
        Scratch scratch;
        const QString userSettings =
            QDir::homePath() + QStringLiteral("/XDG_CONFIG_HOME/pelvorin/garrowyn.conf");
        WriteTestFile(userSettings, settings);
        const auto removeSettings = qScopeGuard([&] { QFile::remove(userSettings); });
        const QStringList inputs = ComparedDocuments();
        options << QStringLiteral("--resolution") << QStringLiteral("150");
        const QString served = scratch.dir.filePath(QStringLiteral("served"));
        const QString fresh = scratch.dir.filePath(QStringLiteral("fresh"));
        const Result withServer = scratch.run(served, 1, options + inputs, true);
        const Result without =
            scratch.run(fresh, 1, QStringList{QStringLiteral("--no-fork-server")} + options + inputs);
        QCOMPARE(withServer.status, without.status);
        CompareResultFolders(served, fresh);
        if (QTest::currentTestFailed())
            return;
        for (const QString &name : QDir(served).entryList({QStringLiteral("*.tif")}, QDir::Files))
            QCOMPARE(ReadTiffPages(served + QLatin1Char('/') + name).first().compression, uint16_t(5)); // LZW
    }

    // Ghostscript's rows reach the server's encoder: the dynamic linker binds
    // libgs's call to the server's own function, and that one to libtiff's.
    void theServersChildrenEncodeWithTheFastEncoder()
    {
        DirectServer server(Letter);
        const QString log = server.work.filePath(QStringLiteral("bindings"));
        QVERIFY(server.start({{QStringLiteral("LD_DEBUG"), QStringLiteral("bindings")},
                              {QStringLiteral("LD_DEBUG_OUTPUT"), log}}));
        QCOMPARE(server.runClient({QStringLiteral("-sDEVICE=tiff24nc"), QStringLiteral("-sCompression=lzw")}),
                 0);
        QCOMPARE(ReadTiffPages(server.work.filePath(QStringLiteral("current.tif"))).first().compression,
                 uint16_t(5));
        QString bindings;
        for (const QFileInfo &file : QDir(server.work.path()).entryInfoList({QStringLiteral("bindings.*")}))
            bindings += QString::fromUtf8(ReadTestFile(file.filePath()));
        const QRegularExpression toServer(
            QStringLiteral("binding file \\S*libgs\\S* \\[0\\] to \\S*pelvorin-gsfork "
                           "\\[0\\]: normal symbol `TIFFWriteScanline'"));
        QVERIFY2(toServer.match(bindings).hasMatch(), qPrintable(bindings.right(2000)));
    }

    // Switched off by the setting or the option, the converter starts gs for
    // every file: without gs on the PATH nothing converts, and the run says
    // so before any file, with the status of a machine that cannot convert.
    void switchedOffBySettingOrOption()
    {
        Scratch scratch;
        const QString letter = scratch.input(QStringLiteral("letter.ps"), Letter);
        const QString out = scratch.dir.filePath(QStringLiteral("out"));
        QCOMPARE(scratch.run(out, 1, {letter}, true).status, 0);
        QCOMPARE(scratch.run(out, 1, {QStringLiteral("--no-fork-server"), letter}, true).status, 69);
        SettingsStore().SaveSetting(Setting::ConverterForkServer, QStringLiteral("False"));
        const Result off = scratch.run(out, 1, {letter}, true);
        SettingsStore().SaveSetting(Setting::ConverterForkServer, QStringLiteral("True"));
        QCOMPARE(off.status, 69);
        QVERIFY2(off.err.contains(QLatin1String("Ghostscript (gs) is not on the PATH")), qPrintable(off.err));
    }

    // A server that dies in the middle of a file (here killed) takes its
    // child with it. That file is rendered again by a fresh Ghostscript, and
    // the next files are served by a new server: without gs on the PATH only
    // a server can have drawn them, and the file in the middle fails.
    void deadServerIsStartedAgainForTheNextFile_data()
    {
        QTest::addColumn<bool>("ghostscriptOnPath");
        QTest::newRow("only the server draws") << false;
        QTest::newRow("gs on the PATH") << true;
    }

    void deadServerIsStartedAgainForTheNextFile()
    {
        QFETCH(bool, ghostscriptOnPath);
        Scratch scratch;
        // Seconds of work before its page, so that it is still at work when the server dies.
        const QStringList inputs = {scratch.input(QStringLiteral("1-slow.ps"),
                                                  "%!PS\n0 1 150000000 { pop } for\n0 0 50 50 rectfill "
                                                  "showpage\n"),
                                    scratch.input(QStringLiteral("2-probe.ps"), Probe),
                                    scratch.input(QStringLiteral("3-letter.ps"), Letter)};
        const QString out = scratch.dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QProcess program;
        program.setProcessEnvironment(scratch.environment(!ghostscriptOnPath));
        program.start(QStringLiteral(PELVORIN_PROGRAM),
                      scratch.arguments(
                          out, 1, QStringList{QStringLiteral("--timeout"), QStringLiteral("120")} + inputs));
        QVERIFY(program.waitForStarted());
        // The server's child is at work on the slow document.
        const qint64 server = scratch.waitForServerAtWork(program);
        QVERIFY(server != 0);
        ::kill(static_cast<pid_t>(server), SIGKILL);
        QVERIFY(program.waitForFinished(120000));
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitCode(), ghostscriptOnPath ? 0 : 1);
        QCOMPARE(QFileInfo::exists(out + QStringLiteral("/1-slow.tif")), ghostscriptOnPath);
        QCOMPARE(err.contains(QLatin1String("failed ") + inputs[0]), !ghostscriptOnPath);
        for (const char *name : {"2-probe.tif", "3-letter.tif"})
            QVERIFY2(!ReadTiffPages(out + QLatin1Char('/') + QLatin1String(name)).isEmpty(), qPrintable(err));
    }

    // A client that connects and never sends its job holds the server for a
    // few seconds at most: the next job is served.
    void stalledClientDoesNotHoldTheServer()
    {
        DirectServer server(Letter);
        QVERIFY(server.start());
        const int stalled = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(stalled >= 0);
        const auto closeStalled = qScopeGuard([stalled] { ::close(stalled); });
        bool fits = false;
        const sockaddr_un address =
            gsfork::SocketAddress(QFile::encodeName(server.socketPath()).constData(), fits);
        QVERIFY(fits);
        QCOMPARE(::connect(stalled, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(server.runClient(), 0);
        QVERIFY(!ReadTiffPages(server.work.filePath(QStringLiteral("current.tif"))).isEmpty());
    }

    // The client keeps Ghostscript's messages as the converter script does:
    // the first 64 KiB, then the first line that reports an error (its first
    // 1024 characters), and nothing after it.
    void clientKeepsTheMessagesAsTheScriptDoes()
    {
        const QByteArray lateError = "   Error: " + QByteArray(2000, 'x');
        DirectServer server(
            "%!PS\n1 1 4000 { (chatter line number ) print 20 string cvs print (\\n) print } for\n(" +
            lateError + "\\n) print (Error: a second report\\n) print\n0 0 10 10 rectfill showpage\n");
        QVERIFY(server.start());
        QCOMPARE(server.runClient(), 0);
        QFile log(server.work.filePath(QStringLiteral("current.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray kept = log.readAll();
        QVERIFY(kept.startsWith("chatter line number 1\nchatter line number 2\n"));
        QVERIFY(kept.endsWith("\n" + lateError.left(1024) + "\n"));
        const qsizetype firstPart = kept.size() - 1025;
        QVERIFY2(firstPart == 65536 || firstPart == 65537, qPrintable(QString::number(firstPart)));
        QVERIFY(!kept.contains("second report"));
    }

    // Stopped (SIGINT) or killed (SIGKILL) in the middle of a file: neither
    // the converter, nor the fork server, nor its child stays behind.
    void noProcessOutlivesTheProgram_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("stopped") << int(SIGINT);
        QTest::newRow("killed") << int(SIGKILL);
    }

    void noProcessOutlivesTheProgram()
    {
        QFETCH(int, signalNumber);
        Scratch scratch;
        const QString hang = scratch.input(QStringLiteral("hang.ps"), "%!PS\n0 0 50 50 rectfill\n{ } loop\n");
        const QString out = scratch.dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QProcess program;
        program.setProcessEnvironment(scratch.environment(true));
        program.start(QStringLiteral(PELVORIN_PROGRAM), scratch.arguments(out, 1, {hang}));
        QVERIFY(program.waitForStarted());
        // The server's child works on the document: the server, its child,
        // the script and the client all work in the work folder.
        QVERIFY(WaitForProcessesWorkingIn(scratch.temp, 4, 20000));
        ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        QVERIFY(program.waitForFinished(20000));
        QTRY_COMPARE_WITH_TIMEOUT(ProcessesWorkingIn(scratch.temp), QList<qint64>(), 10000);
    }

    // A document's temporary files (Ghostscript lets it write and list its
    // temporary folder) are gone before the next document starts, with the
    // server and without: the lister finds only its own file.
    void temporaryFilesGoWithTheirDocument()
    {
        const QByteArray writer = "%!PS\n(pelvorin) (w) .tempfile dup (a secret) writestring closefile pop\n"
                                  "0 0 100 100 rectfill showpage\n";
        // Draws as many bars as files in its temporary folder, its own among them.
        const QByteArray lister = R"(%!PS
(probe) (w) .tempfile closefile
dup length 12 sub 0 exch getinterval (/*) concatstrings
/found 0 def { pop /found found 1 add def } 1024 string filenameforall
0 1 found 1 sub { 60 mul 72 add 100 40 600 rectfill } for
showpage
)";
        Scratch scratch;
        const QString alone = scratch.dir.filePath(QStringLiteral("alone"));
        QCOMPARE(scratch
                     .run(alone, 1,
                          {QStringLiteral("--no-fork-server"),
                           scratch.input(QStringLiteral("2-lister.ps"), lister)})
                     .status,
                 0);
        const QStringList inputs = {scratch.input(QStringLiteral("1-writer.ps"), writer),
                                    scratch.input(QStringLiteral("2-lister.ps"), lister),
                                    scratch.input(QStringLiteral("3-lister.ps"), lister)};
        for (const bool server : {false, true}) {
            const QString out =
                scratch.dir.filePath(server ? QStringLiteral("served") : QStringLiteral("fresh"));
            const QStringList options =
                server ? QStringList{} : QStringList{QStringLiteral("--no-fork-server")};
            const Result result = scratch.run(out, 1, options + inputs, server);
            QCOMPARE(result.status, 0);
            for (const char *name : {"/2-lister.tif", "/3-lister.tif"})
                ComparePages(out + QLatin1String(name), alone + QStringLiteral("/2-lister.tif"));
        }
    }

    // Pages that a document leaves for the end of the job (an EndPage
    // procedure that transmits the page in work, a page device changed
    // last, copypage at the end) come out as in a Ghostscript run.
    void aJobEndsAsAGhostscriptRunEnds_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("pages");
        const QByteArray pageOne =
            "/Helvetica findfont 40 scalefont setfont 72 600 moveto (page one) show showpage\n";
        QTest::newRow("marks left, EndPage transmits them")
            << "%!PS\n<< /EndPage { pop pop true } >> setpagedevice\n" + pageOne +
                   "72 400 moveto (marks left) show\n"
            << 2;
        QTest::newRow("page device changed last")
            << "%!PS\n<< /EndPage { exch pop 2 eq } >> setpagedevice\n" + pageOne +
                   "72 400 moveto (kept) show << /PageSize [300 300] >> setpagedevice 72 100 moveto (last) "
                   "show\n"
            << 2;
        QTest::newRow("copypage at the end") << "%!PS\n" + pageOne + "72 400 moveto (copied) show copypage\n"
                                             << 2;
        QTest::newRow("marks left, default EndPage") << "%!PS\n" + pageOne + "72 400 moveto (dropped) show\n"
                                                     << 1;
    }

    void aJobEndsAsAGhostscriptRunEnds()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, pages);
        Scratch scratch;
        const QString input = scratch.input(QStringLiteral("end.ps"), document);
        const QString served = scratch.dir.filePath(QStringLiteral("served"));
        const QString fresh = scratch.dir.filePath(QStringLiteral("fresh"));
        QCOMPARE(scratch.run(served, 1, {input}, true).status, 0);
        QCOMPARE(scratch.run(fresh, 1, {QStringLiteral("--no-fork-server"), input}).status, 0);
        QCOMPARE(ReadTiffPages(fresh + QStringLiteral("/end.tif")).size(), pages);
        ComparePages(served + QStringLiteral("/end.tif"), fresh + QStringLiteral("/end.tif"));
    }

    // A document that fails on its own after seconds of work is reported with
    // its own error, once: the server's failure is not rendered again by a
    // fresh Ghostscript, which would take the time twice and outlast the limit.
    void aFailingDocumentIsRenderedOnce()
    {
        Scratch scratch;
        const QString failing = scratch.input(
            QStringLiteral("late-error.ps"),
            "%!PS\nrealtime 3000 add { dup realtime lt { exit } if } loop pop\nnosuchoperator\n");
        const QString out = scratch.dir.filePath(QStringLiteral("out"));
        const Result result =
            scratch.run(out, 1, {QStringLiteral("--timeout"), QStringLiteral("5"), failing});
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QLatin1String("Error: /undefined in nosuchoperator")),
                 qPrintable(result.err));
        QVERIFY2(!result.err.contains(QLatin1String("did not finish")), qPrintable(result.err));
    }

    // A server stopped in the middle of a file (SIGSTOP) is noticed within
    // seconds: the file is rendered by a fresh Ghostscript long before its
    // time limit, and the next file is served by a new server.
    void aStoppedServerIsNoticed()
    {
        Scratch scratch;
        const QStringList inputs = {
            scratch.input(QStringLiteral("1-slow.ps"),
                          "%!PS\nrealtime 2000 add { dup realtime lt { exit } if } loop pop\n"
                          "0 0 50 50 rectfill showpage\n"),
            scratch.input(QStringLiteral("2-letter.ps"), Letter)};
        const QString out = scratch.dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QProcess program;
        program.setProcessEnvironment(scratch.environment(false));
        program.start(QStringLiteral(PELVORIN_PROGRAM),
                      scratch.arguments(
                          out, 1, QStringList{QStringLiteral("--timeout"), QStringLiteral("60")} + inputs));
        QVERIFY(program.waitForStarted());
        const qint64 server = scratch.waitForServerAtWork(program);
        QVERIFY(server != 0);
        ::kill(static_cast<pid_t>(server), SIGSTOP);
        const auto resume = qScopeGuard([server] { ::kill(static_cast<pid_t>(server), SIGCONT); });
        QVERIFY(program.waitForFinished(40000));
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(program.exitCode() == 0, qPrintable(err));
        for (const char *name : {"/1-slow.tif", "/2-letter.tif"})
            QVERIFY2(!ReadTiffPages(out + QLatin1String(name)).isEmpty(), qPrintable(err));
    }

    // A document that writes current.tif itself gives no result: only a TIFF
    // the program can read is delivered.
    void aResultThatIsNoTiffIsRefused()
    {
        Scratch scratch;
        const QString forged = scratch.input(
            QStringLiteral("forged.ps"),
            "%!PS\n(current.tif) (w) file dup (THIS IS NOT A TIFF <html></html>) writestring closefile\n");
        for (const bool server : {false, true}) {
            const QString out =
                scratch.dir.filePath(server ? QStringLiteral("served") : QStringLiteral("fresh"));
            const QStringList options =
                server ? QStringList{} : QStringList{QStringLiteral("--no-fork-server")};
            const Result result = scratch.run(out, 1, options + QStringList{forged}, server);
            QCOMPARE(result.status, 1);
            QVERIFY2(result.err.contains(QLatin1String("the result is not a TIFF image")),
                     qPrintable(result.err));
            QVERIFY(!QFileInfo::exists(out + QStringLiteral("/forged.tif")));
        }
    }

    // A document that fills the disk with temporary files fails with a reason
    // that says so, and only it: its files go with it, and the next files
    // convert. The work folder lies on a small file system of its own, in a
    // mount namespace of the test's own.
    void aFullDiskFailsOnlyTheDocumentThatFilledIt()
    {
        const auto inSmallFileSystem = [](const QString &folder, const QStringList &command) {
            return QStringList{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                               QStringLiteral("mount -t tmpfs -o size=4m tmpfs \"$0\" && exec \"$@\""),
                               folder} +
                   command;
        };
        Scratch scratch;
        const Result probe =
            RunToEnd(QStringLiteral("unshare"), inSmallFileSystem(scratch.temp, {QStringLiteral("true")}),
                     QProcessEnvironment::systemEnvironment(), 20000);
        if (probe.status != 0)
            QSKIP("no mount namespace here (unshare -rm) for a small file system");
        const QStringList inputs = {
            scratch.input(
                QStringLiteral("1-filler.ps"),
                "%!PS\n(filler) (w) .tempfile /f exch def pop /chunk 65536 string def\n"
                "1 1 200 { pop f chunk writestring } for f closefile 0 0 100 100 rectfill showpage\n"),
            scratch.input(QStringLiteral("2-letter.ps"), Letter),
            scratch.input(QStringLiteral("3-letter.ps"), Letter)};
        for (const bool server : {false, true}) {
            const QString out =
                scratch.dir.filePath(server ? QStringLiteral("served") : QStringLiteral("fresh"));
            QVERIFY(QDir().mkpath(out));
            const QStringList options =
                server ? QStringList{} : QStringList{QStringLiteral("--no-fork-server")};
            const Result result =
                RunToEnd(QStringLiteral("unshare"),
                         inSmallFileSystem(scratch.temp, QStringList{QStringLiteral(PELVORIN_PROGRAM)} +
                                                             scratch.arguments(out, 1, options + inputs)),
                         scratch.environment(false), 120000);
            QCOMPARE(result.status, 1);
            QVERIFY2(
                result.err.contains(
                    QStringLiteral("failed %1: Error: Disk full: no space left on device").arg(inputs[0])),
                qPrintable(result.err));
            for (const char *name : {"/2-letter.tif", "/3-letter.tif"})
                QVERIFY2(!ReadTiffPages(out + QLatin1String(name)).isEmpty(), qPrintable(result.err));
        }
    }

    // A current.ps in Ghostscript's library path (GS_LIB) is never rendered
    // in place of the file.
    void theLibraryPathHoldsNoDocument()
    {
        Scratch scratch;
        const QString library = scratch.dir.filePath(QStringLiteral("lib"));
        QVERIFY(WriteTestFile(library + QStringLiteral("/current.ps"),
                              "%!PS\n0 0 600 800 rectfill showpage showpage showpage\n"));
        const QString letter = scratch.input(QStringLiteral("letter.ps"), Letter);
        const QString plain = scratch.dir.filePath(QStringLiteral("plain"));
        QCOMPARE(scratch.run(plain, 1, {QStringLiteral("--no-fork-server"), letter}).status, 0);
        qputenv("GS_LIB", QFile::encodeName(library));
        const auto unset = qScopeGuard([] { qunsetenv("GS_LIB"); });
        for (const bool server : {false, true}) {
            const QString out =
                scratch.dir.filePath(server ? QStringLiteral("served") : QStringLiteral("fresh"));
            const QStringList options =
                server ? QStringList{} : QStringList{QStringLiteral("--no-fork-server")};
            QCOMPARE(scratch.run(out, 1, options + QStringList{letter}).status, 0);
            ComparePages(out + QStringLiteral("/letter.tif"), plain + QStringLiteral("/letter.tif"));
        }
    }

    // The server runs only what the converter sends: a request with another
    // option is refused, and requests with the wrong number of descriptors
    // leave none of them open in the server.
    void theServerTakesOnlyTheConvertersRequests()
    {
        DirectServer server(Letter);
        QVERIFY(server.start());
        QCOMPARE(server.runClient({QStringLiteral("-dNOSAFER")}), int(gsfork::NotServed));
        QCOMPARE(server.runClient({QStringLiteral("-sOutputFile=%pipe%true")}), int(gsfork::NotServed));
        QCOMPARE(server.runClient(), 0);
        const auto openDescriptors = [&server] {
            return QDir(QStringLiteral("/proc/%1/fd").arg(server.server.processId())).count();
        };
        // The server closes a finished job's descriptors once it has reaped
        // the job: on a busy machine that may come a little later.
        uint before = openDescriptors();
        for (int wait = 0; wait < 50; ++wait) {
            QTest::qWait(100);
            const uint now = openDescriptors();
            if (now == before)
                break;
            before = now;
        }
        for (int request = 0; request < 50; ++request)
            QVERIFY(server.sendWithOneDescriptor());
        QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), before, 5000);
    }
};

PELVORIN_CORE_TEST_MAIN(TestForkServer)
#include "test_fork_server.moc"
