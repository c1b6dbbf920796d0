#include "gui/form1.h"

#include "core/joblist/folder_import.h"
#include "core/joblist/job_list_model.h"
#include "core/platform/termination_signals.h"
#include "core/report/app_identity.h"
#include "core/report/dialogs.h"
#include "core/report/error_report.h"
#include "gui/add_files.h"
#include "gui/add_folder.h"
#include "gui/cursor_file.h"
#include "gui/job_list_view.h"
#include "gui/pointer_values.h"
#include "gui/sample_files.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace pelvorin {

namespace {

// How often long work (a folder scan, the sample record) lets the window handle its events.
constexpr std::chrono::milliseconds YieldInterval{15};

// Positions are kept in twips as designed; 15 twips make one pixel at 96 dpi.
int Px(int twips)
{
    return qRound(twips / 15.0);
}

void Place(QWidget *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

QFont ButtonFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPointSizeF(11.25);
    return font;
}

// Controls inside the frame are white too, but leave the painting of their
// background to the frame so that the style's frame panel shows evenly.
void MakeWhite(QWidget *widget, bool fill)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
    widget->setAutoFillBackground(fill);
}

} // namespace

QString StopHintText()
{
    return QStringLiteral("Press Esc to stop after the files in work.");
}

Form1::Form1(Form1Environment environment)
    : m_dialogs(*environment.dialogs),
      m_applicationFolder(environment.applicationFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                  : environment.applicationFolder),
      m_settings(environment.settingsFile.isEmpty() ? SettingsStore::defaultFilePath()
                                                    : environment.settingsFile),
      m_homePageDraw(environment.homePageDraw ? environment.homePageDraw : TimeSeededDraw()),
      m_homePage(environment.homePage.isEmpty() ? HomePageAddress() : environment.homePage),
      m_lister(environment.folderLister ? *environment.folderLister : m_defaultLister),
      m_jobs(std::make_unique<JobListModel>()), m_run(m_dialogs, *this)
{
    createControls();
    connectHandlers();
    load();
}

Form1::~Form1() = default;

void Form1::createControls()
{
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(Px(8040), Px(6690));
    QFont windowFont(QStringLiteral("Arial"));
    windowFont.setBold(true);
    windowFont.setPointSize(9);
    setFont(windowFont);
    MakeWhite(this, true);
    setMouseTracking(true);
    createListAndBar();
    createButtons();
    createSaveOptions();

    const QList<QWidget *> tabOrder = {
        m_jobListView,     m_progressBar,    m_addFilesButton,    m_addFolderButton,   m_startButton,
        m_clearListButton, m_samplesButton,  m_saveOptionFrame,   m_outputFolderFrame, m_outputFolderEdit,
        m_browseButton,    m_toFolderOption, m_besideSourceOption};
    for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i), tabOrder.at(i + 1));
}

void Form1::createListAndBar()
{
    m_jobListView = new JobListView(*m_jobs, this);
    Place(m_jobListView, "ListView1", 120, 120, 7800, 2535);
    m_jobListView->setToolTip(
        QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | "
                       "line to right and out of window to reveal full names."));
    m_jobListView->setDragIconPath(m_applicationFolder + QStringLiteral("/drag.ico"));
    m_jobListView->setBusyCheck([this] { return m_mousePointer == PointerValue::Hourglass; });
    m_jobListView->setWindowPointerReset([this] { setMousePointer(PointerValue::Default); });
    m_jobListView->setDropHandler(
        [this](const QStringList &paths) { AddDroppedPaths(paths, *m_jobs, scanContext()); });

    m_progressBar = new QProgressBar(this);
    Place(m_progressBar, "ProgressBar1", 120, 6170, 7800, 405);
    m_progressBar->setRange(0, 10000);
    m_progressBar->setTextVisible(true);
    m_progressBar->setAlignment(Qt::AlignCenter);
    m_progressBar->setValue(0);
    setProgressText(QStringLiteral("Progress Bar"));
}

QPushButton *Form1::createButton(QWidget *parent, const char *name, const QString &caption, int left, int top,
                                 int width, int height)
{
    auto *pushButton = new QPushButton(caption, parent);
    Place(pushButton, name, left, top, width, height);
    pushButton->setFont(ButtonFont());
    pushButton->setMouseTracking(true);
    pushButton->installEventFilter(this);
    return pushButton;
}

void Form1::createButtons()
{
    m_addFilesButton =
        createButton(this, "PushButton1", QStringLiteral("Add PS File(s)"), 120, 2750, 3840, 405);
    m_addFolderButton = createButton(this, "PushButton4", QStringLiteral("Add All PS File(s) In Folder"),
                                     4080, 2750, 3840, 405);
    m_startButton =
        createButton(this, "PushButton2", QStringLiteral("Start Converting To TIFF"), 120, 5650, 7800, 405);
    m_clearListButton = createButton(this, "PushButton9", QStringLiteral("Clear List"), 120, 3260, 3840, 405);
    m_samplesButton = createButton(this, "PushButton10", QStringLiteral("Load Sample/Example Files"), 4080,
                                   3260, 3840, 405);
}

void Form1::createSaveOptions()
{
    m_saveOptionFrame = new QGroupBox(QStringLiteral("Save Option"), this);
    Place(m_saveOptionFrame, "Frame3", 120, 3720, 7800, 1815);
    m_outputFolderFrame = new QFrame(m_saveOptionFrame);
    Place(m_outputFolderFrame, "Frame4", 480, 510, 6840, 810);
    m_outputFolderFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_outputFolderEdit = new QLineEdit(m_outputFolderFrame);
    Place(m_outputFolderEdit, "Text1", 240, 300, 5670, 345);
    m_browseButton =
        createButton(m_outputFolderFrame, "PushButton7", QStringLiteral("..."), 6000, 300, 600, 345);
    m_toFolderOption = new QRadioButton(QStringLiteral("Save results to this folder:"), m_saveOptionFrame);
    Place(m_toFolderOption, "Option1", 240, 300, 3615, 255);
    m_besideSourceOption =
        new QRadioButton(QStringLiteral("Save results in folder of original file"), m_saveOptionFrame);
    Place(m_besideSourceOption, "Option2", 240, 1410, 3615, 255);
    m_toFolderOption->setChecked(true);
    for (QWidget *white :
         {static_cast<QWidget *>(m_saveOptionFrame), static_cast<QWidget *>(m_outputFolderFrame),
          static_cast<QWidget *>(m_toFolderOption), static_cast<QWidget *>(m_besideSourceOption)})
        MakeWhite(white, white == m_saveOptionFrame);
    // Every control but the list takes part in the hover rule or shields it off.
    for (QWidget *control :
         {static_cast<QWidget *>(m_saveOptionFrame), static_cast<QWidget *>(m_outputFolderFrame),
          static_cast<QWidget *>(m_outputFolderEdit), static_cast<QWidget *>(m_toFolderOption),
          static_cast<QWidget *>(m_besideSourceOption), static_cast<QWidget *>(m_progressBar)}) {
        control->setMouseTracking(true);
        control->installEventFilter(this);
    }
}

void Form1::connectHandlers()
{
    connect(m_addFilesButton, &QPushButton::clicked, this, &Form1::addFiles);
    connect(m_startButton, &QPushButton::clicked, this, &Form1::startConverting);
    connect(m_addFolderButton, &QPushButton::clicked, this, &Form1::addAllFilesInFolder);
    connect(m_samplesButton, &QPushButton::clicked, this, &Form1::loadSampleFiles);
    connect(m_browseButton, &QPushButton::clicked, this, &Form1::browseForOutputFolder);
    connect(m_clearListButton, &QPushButton::clicked, this, &Form1::clearList);
    connect(m_toFolderOption, &QRadioButton::clicked, this, [this] { saveOptionClicked(m_toFolderOption); });
    connect(m_besideSourceOption, &QRadioButton::clicked, this,
            [this] { saveOptionClicked(m_besideSourceOption); });
    connect(m_outputFolderEdit, &QLineEdit::textChanged, this, &Form1::outputFolderEdited);
}

void Form1::setMousePointer(int value)
{
    m_mousePointer = value;
    switch (value) {
    case PointerValue::Hourglass:
        setCursor(Qt::WaitCursor);
        break;
    case PointerValue::Hand:
        setCursor(m_handCursor ? *m_handCursor : QCursor(Qt::PointingHandCursor));
        break;
    case PointerValue::Arrow:
        setCursor(Qt::ArrowCursor);
        break;
    default:
        unsetCursor();
        break;
    }
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseMove || static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton)
        return QWidget::eventFilter(watched, event);
    // A disabled control has no move events of its own: the move belongs to the
    // nearest enabled control that holds it (or to the window).
    QObject *target = watched;
    for (auto *widget = qobject_cast<QWidget *>(watched); widget && widget != this && !widget->isEnabled();
         widget = widget->parentWidget())
        target = widget->parentWidget();
    // Hand over buttons, arrow over the frames, the folder box and the window;
    // the option buttons and the bar leave the pointer alone. A busy hourglass
    // stays until its work ends. The move stops here, as it belongs to this
    // control only.
    if (m_mousePointer != PointerValue::Hourglass) {
        if (qobject_cast<QPushButton *>(target))
            setMousePointer(PointerValue::Hand);
        else if (target == m_saveOptionFrame || target == m_outputFolderFrame ||
                 target == m_outputFolderEdit || target == this)
            setMousePointer(PointerValue::Default);
    }
    return true;
}

void Form1::mouseMoveEvent(QMouseEvent *event)
{
    if (m_mousePointer != PointerValue::Hourglass)
        setMousePointer(PointerValue::Default);
    QWidget::mouseMoveEvent(event);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Closing ends the program at once; a run in progress stops its converter,
    // a folder scan gives up.
    m_closing = m_run.isRunning();
    m_windowClosed = true;
    event->accept();
}

void Form1::endProgram(int exitStatus)
{
    window()->close();
    // Whatever a run is waiting for, it ends its converter and cleans up now.
    m_closing = true;
    QCoreApplication::exit(exitStatus);
}

void Form1::endOnSignalsFrom(TerminationSignals &termination)
{
    connect(&termination, &TerminationSignals::received, this,
            [this](int signalNumber) { endProgram(ExitStatusForSignal(signalNumber)); });
}

void Form1::addFiles()
{
    AddFilesFromDialog(m_dialogs, *m_jobs);
}

void Form1::addAllFilesInFolder()
{
    const auto busy = busyWork();
    AddAllFilesInFolder(m_dialogs, m_settings, *m_jobs, scanContext(),
                        [this](int value) { setWindowPointer(value); });
}

void Form1::loadSampleFiles()
{
    StatementTrap trap(m_failureBoxes,
                       ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("PushButton10_Click")));
    trap.run(100, [&] { LoadSampleFiles(*m_jobs, m_dialogs, m_settings, m_applicationFolder, eventPass()); });
}

std::function<void()> Form1::eventPass() const
{
    // A pass of the event loop costs more than listing a small folder or
    // encoding a character; one every few milliseconds keeps the window as live.
    auto sinceLastPass = std::make_shared<QElapsedTimer>();
    return [sinceLastPass] {
        if (sinceLastPass->isValid() && sinceLastPass->elapsed() < YieldInterval.count())
            return;
        QCoreApplication::processEvents();
        sinceLastPass->start();
    };
}

ScanContext Form1::scanContext()
{
    return ScanContext{m_failureBoxes, m_lister, eventPass(), [this] { return m_windowClosed; }};
}

void Form1::setWindowBusy(bool busy)
{
    setWindowPointer(busy ? PointerValue::Hourglass : PointerValue::Default);
    if (busy == m_runShowsBusy)
        return;
    m_runShowsBusy = busy;
    // Escape is the way to stop; the bar, where a user looks during a run, says so.
    m_progressBar->setToolTip(busy ? StopHintText() : QString());
    emit convertingChanged(busy);
}

void Form1::setWindowPointer(int value)
{
    // A run or import that ends while another is still at work leaves the hourglass.
    if (value != PointerValue::Hourglass && m_busyWork > 1)
        return;
    setMousePointer(value);
}

} // namespace pelvorin
