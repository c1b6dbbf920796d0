#include "gui/main_window.h"

#include "build_config.h"
#include "core/report/app_identity.h"
#include "core/report/dialogs.h"
#include "core/settings/converter_layers.h"
#include "core/settings/converter_settings.h"
#include "gui/output_choices_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

namespace pelvorin {

MainWindow::MainWindow(Form1Environment environment)
{
    setObjectName(QStringLiteral("MainWindow"));
    m_form = new Form1(std::move(environment));
    setCentralWidget(m_form);
    setWindowTitle(m_form->windowTitle());
    setWindowIcon(m_form->windowIcon());
    connect(m_form, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
    connect(m_form, &QWidget::windowIconChanged, this, &QWidget::setWindowIcon);
    connect(m_form, &Form1::convertingChanged, this, &MainWindow::convertingChanged);
    createMenus();
    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    // A long text is cut, never widening the window beyond its design.
    m_statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(m_statusLine, 1);
    statusBar()->setSizeGripEnabled(false);
    refreshStatus();
    // Fixed before it is shown, as the designed window is.
    setFixedSize(sizeHint());
}

void MainWindow::createMenus()
{
    // A menu bar, not a context menu: it is where a new user looks for
    // choices and help, and Alt opens it from the keyboard.
    QMenu *options = menuBar()->addMenu(QStringLiteral("&Options"));
    m_choicesAction =
        options->addAction(QStringLiteral("&Output Choices..."), this, &MainWindow::showOutputChoices);
    m_choicesAction->setObjectName(QStringLiteral("outputChoicesAction"));
    // Escape itself is the window's; the entry shows it and does the same.
    m_stopAction =
        options->addAction(QStringLiteral("&Stop After Files in Work\tEsc"), m_form, &Form1::askToStopRun);
    m_stopAction->setObjectName(QStringLiteral("stopAction"));
    m_stopAction->setEnabled(false);
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&About Pelvorin"), this, &MainWindow::showAbout);
    help->addAction(QStringLiteral("About &Qt"), qApp, &QApplication::aboutQt);
}

OutputChoicesDialog *MainWindow::showOutputChoices()
{
    auto *dialog =
        new OutputChoicesDialog(m_form->settings(), m_form->converterFolder(), m_form->dialogs(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, &MainWindow::refreshStatus);
    dialog->open();
    return dialog;
}

void MainWindow::refreshStatus()
{
    if (m_converting) {
        m_statusLine->setText(StopHintText());
        m_statusLine->setToolTip(QString());
        return;
    }
    const ConverterLayers layers = ConverterLayers::read(m_form->converterFolder());
    const QString text = layers.refusal() ? ConverterSettingsRefusalText(*layers.refusal())
                                          : QStringLiteral("TIFF: %1").arg(OutputSummaryText(layers));
    m_statusLine->setText(text);
    m_statusLine->setToolTip(text + QStringLiteral("\nOptions > Output Choices... changes it."));
}

void MainWindow::convertingChanged(bool converting)
{
    m_converting = converting;
    // Choices apply to a whole run: they wait until it ends.
    m_choicesAction->setEnabled(!converting);
    m_stopAction->setEnabled(converting);
    refreshStatus();
}

void MainWindow::showAbout()
{
    ShowPlainMessage(m_form->dialogs(),
                     QStringLiteral("%1 %2\n\nConverts PostScript and PDF files into TIFF images, one TIFF "
                                    "for each file, with Ghostscript.\n\nEscape stops a run after the files "
                                    "in work. Options > Output Choices... sets what the TIFFs are.")
                         .arg(ProductName, QString::fromLatin1(BuildConfig::Version)));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The designed window's own closing ends a run and a scan at once.
    m_form->close();
    event->accept();
}

} // namespace pelvorin
