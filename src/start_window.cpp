#include "program_start.h"

#include "core/platform/termination_signals.h"
#include "gui/add_files.h"
#include "gui/main_window.h"
#include "gui/qt_dialogs.h"

#include <QApplication>
#include <QScreen>
#include <QSysInfo>

namespace pelvorin {

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// Outside a desktop login (a plain root shell, CI) Qt notes that XDG_RUNTIME_DIR
// is unset and uses its own fallback; that note is no fault of the program.
void MessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    g_defaultHandler(type, context, message);
}

// True when Qt has a screen to open the window on: a display, a Wayland
// session, or a platform the caller chose (offscreen, for one).
// (Windows always has one.)
bool HasWindowPlatform()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ||
           QSysInfo::productType() == QLatin1String("windows");
}

} // namespace

int RunWindow(int argc, char *argv[])
{
    if (!HasWindowPlatform())
        return WithoutWindow("there is no display to show the window on");
    g_defaultHandler = qInstallMessageHandler(MessageHandler);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelvorin"));
    QApplication::setOrganizationName(QStringLiteral("Tolvenmar"));

    QtDialogs dialogs;
    MainWindow window(Form1Environment{&dialogs, {}, {}, {}, {}, nullptr});
    dialogs.setParentWindow(&window);
    // A logout, `kill` or Ctrl-C ends the converter and cleans up before exit.
    TerminationSignals termination;
    window.form().endOnSignalsFrom(termination);
    if (const QScreen *screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    // Files passed by "Open with", after the start-up sequence.
    AddOpenedFiles(window.form().jobs(), QApplication::arguments().mid(1));
    window.show();
    return QApplication::exec();
}

} // namespace pelvorin
