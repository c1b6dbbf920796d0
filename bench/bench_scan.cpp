// Times "Add All PS File(s) In Folder" on a folder tree through the real
// window (offscreen), answering "*" and the folder, and counts the window's
// repaints during the scan (asked for every 20 ms): pelvorin_bench_scan <folder>
#include "core/joblist/job_list_model.h"
#include "core/report/dialogs.h"
#include "gui/form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace pelvorin;

namespace {

class ScriptedDialogs : public WindowlessDialogs {
public:
    explicit ScriptedDialogs(QString folder) : m_folder(std::move(folder)) {}
    MessageAnswer message(const MessageBoxRequest &request) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(request.text));
        return WindowlessDialogs::message(request);
    }
    QString inputText(const QString &, const QString &, const QString &) override
    {
        return QStringLiteral("*");
    }
    QString chooseFolder(const QString &, const QString &) override { return m_folder; }

private:
    QString m_folder;
};

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QObject *window) : m_window(window) {}
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

private:
    QObject *m_window;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // The benchmark's choices go to a throw-away settings file.
    QTemporaryDir settings;
    ScriptedDialogs dialogs(QString::fromLocal8Bit(argv[1]));
    Form1 window(Form1Environment{&dialogs, QCoreApplication::applicationDirPath(),
                                  settings.filePath(QStringLiteral("Tolvenmar.ini")), [] { return 0.5; },
                                  QStringLiteral("https://example.invalid"), nullptr});
    window.show();
    QCoreApplication::processEvents();
    // As the window system would ask for now and then (a window moved over it):
    // a live window paints while the scan goes on.
    PaintCounter counter(&window);
    app.installEventFilter(&counter);
    QTimer exposes;
    QObject::connect(&exposes, &QTimer::timeout, &window, [&window] { window.repaint(); });
    exposes.start(20);
    QElapsedTimer timer;
    timer.start();
    window.findChild<QPushButton *>(QStringLiteral("PushButton4"))->click();
    const qint64 elapsed = timer.elapsed();
    exposes.stop();
    app.removeEventFilter(&counter);
    std::printf("added %d files in %.3f s; %d repaints during the scan\n", window.jobs().count(),
                elapsed / 1000.0, counter.paints);
    return 0;
}
