// Draws the README's pictures from the real window, offscreen: the window as
// it opens, its output choices, and the list after a run in which one file
// failed. Run by scripts/screenshots.sh; the folder to write to is the argument.

#include "core/joblist/job_list_model.h"
#include "gui/main_window.h"
#include "gui/output_choices_dialog.h"
#include "support/fake_dialogs.h"
#include "support/test_main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool Save(QWidget &widget, const QString &file)
{
    QTest::qWait(50); // the last repaints
    const bool saved = widget.grab().save(file);
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
    return saved;
}

// The window with the tooltip the keyboard brought up, as a user sees them.
bool SaveWithTooltip(QWidget &window, const QString &file)
{
    QTest::qWait(50);
    QImage image = window.grab().toImage();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() != QLatin1String("qtooltip_label") || !top->isVisible())
            continue;
        QPainter painter(&image);
        painter.drawPixmap(top->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()), top->grab());
    }
    const bool saved = image.save(file);
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
    return saved;
}

// Converts the samples and one damaged file with the real converter.
void RunWithOneFailure(MainWindow &window, const QString &appFolder, const QString &workFolder)
{
    Form1 &form = window.form();
    const QDir samples(appFolder + QStringLiteral("/Samples"));
    for (const QString &name : samples.entryList({QStringLiteral("*.ps")}, QDir::Files, QDir::Name))
        form.jobs().AddJob(samples.filePath(name));
    const QString damaged = workFolder + QStringLiteral("/in/damaged.ps");
    WriteTestFile(damaged, "%!PS-Adobe-3.0\n%%Pages: 1\n/Helvetica findfont 24 scalefont setfont\n"
                           "72 720 moveto (Half a page) show\nthis-is-not-an-operator\nshowpage\n");
    form.jobs().AddJob(damaged);
    form.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(workFolder + QStringLiteral("/out"));
    QDir().mkpath(workFolder + QStringLiteral("/out"));
    form.findChild<QPushButton *>(QStringLiteral("PushButton2"))->click();
}

} // namespace

int main(int argc, char *argv[])
{
    IsolatedUserFolders isolated;
    QApplication application(argc, argv);
    const QString target = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    AppFolderCopy app;
    QTemporaryDir work;
    FakeDialogs dialogs;
    MainWindow window(Form1Environment{&dialogs, app.path(), work.filePath(QStringLiteral("settings.ini")),
                                       [] { return 0.5; }, QStringLiteral("https://home.example/")});
    window.show();
    bool saved = Save(window, target + QStringLiteral("/window.png"));
    OutputChoicesDialog *choices = window.showOutputChoices();
    choices->adjustSize();
    saved = Save(*choices, target + QStringLiteral("/output-choices.png")) && saved;
    choices->reject();
    RunWithOneFailure(window, app.path(), work.path());
    auto *list = window.findChild<QAbstractItemView *>(QStringLiteral("ListView1"));
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        std::fprintf(stderr, "the window did not become active\n");
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_End); // as a user walks the list with the keyboard
    saved = SaveWithTooltip(window, target + QStringLiteral("/after-a-run.png")) && saved;
    return saved ? 0 : 1;
}
