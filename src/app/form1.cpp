#include "app/form1.h"

#include "joblist/add_files.h"
#include "joblist/add_folder.h"
#include "joblist/job_list_model.h"
#include "joblist/job_list_view.h"
#include "joblist/sample_files.h"
#include "platform/app_identity.h"
#include "platform/cursor_file.h"
#include "platform/dialogs.h"
#include "platform/error_report.h"
#include "platform/pointer_values.h"
#include "platform/termination_signals.h"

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
    Form_Load();
}

Form1::~Form1()
{
    setApplicationPointer(PointerValue::Default);
}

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

    m_listView1 = new JobListView(*m_jobs, this);
    Place(m_listView1, "ListView1", 120, 120, 7800, 2535);
    m_listView1->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | "
                                           "line to right and out of window to reveal full names."));
    m_listView1->setDragIconPath(m_applicationFolder + QStringLiteral("/drag.ico"));
    m_listView1->setBusyCheck([this] { return m_mousePointer == PointerValue::Hourglass; });
    m_listView1->setWindowPointerReset([this] { setMousePointer(PointerValue::Default); });
    m_listView1->setDropHandler(
        [this](const QStringList &paths) { AddDroppedPaths(paths, *m_jobs, scanContext()); });

    m_progressBar1 = new QProgressBar(this);
    Place(m_progressBar1, "ProgressBar1", 120, 6170, 7800, 405);
    m_progressBar1->setRange(0, 10000);
    m_progressBar1->setTextVisible(true);
    m_progressBar1->setAlignment(Qt::AlignCenter);
    m_progressBar1->setValue(0);
    setProgressText(QStringLiteral("Progress Bar"));

    const auto button = [this](QWidget *parent, const char *name, const QString &caption, int left, int top,
                               int width, int height) {
        auto *pushButton = new QPushButton(caption, parent);
        Place(pushButton, name, left, top, width, height);
        pushButton->setFont(ButtonFont());
        pushButton->setMouseTracking(true);
        pushButton->installEventFilter(this);
        return pushButton;
    };
    m_pushButton1 = button(this, "PushButton1", QStringLiteral("Add PS File(s)"), 120, 2750, 3840, 405);
    m_pushButton4 =
        button(this, "PushButton4", QStringLiteral("Add All PS File(s) In Folder"), 4080, 2750, 3840, 405);
    m_pushButton2 =
        button(this, "PushButton2", QStringLiteral("Start Converting To TIFF"), 120, 5650, 7800, 405);
    m_pushButton9 = button(this, "PushButton9", QStringLiteral("Clear List"), 120, 3260, 3840, 405);
    m_pushButton10 =
        button(this, "PushButton10", QStringLiteral("Load Sample/Example Files"), 4080, 3260, 3840, 405);

    m_frame3 = new QGroupBox(QStringLiteral("Save Option"), this);
    Place(m_frame3, "Frame3", 120, 3720, 7800, 1815);
    m_frame4 = new QFrame(m_frame3);
    Place(m_frame4, "Frame4", 480, 510, 6840, 810);
    m_frame4->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_text1 = new QLineEdit(m_frame4);
    Place(m_text1, "Text1", 240, 300, 5670, 345);
    m_pushButton7 = button(m_frame4, "PushButton7", QStringLiteral("..."), 6000, 300, 600, 345);
    m_option1 = new QRadioButton(QStringLiteral("Save results to this folder:"), m_frame3);
    Place(m_option1, "Option1", 240, 300, 3615, 255);
    m_option2 = new QRadioButton(QStringLiteral("Save results in folder of original file"), m_frame3);
    Place(m_option2, "Option2", 240, 1410, 3615, 255);
    m_option1->setChecked(true);
    for (QWidget *white : {static_cast<QWidget *>(m_frame3), static_cast<QWidget *>(m_frame4),
                           static_cast<QWidget *>(m_option1), static_cast<QWidget *>(m_option2)})
        MakeWhite(white, white == m_frame3);
    // Every control but the list takes part in the hover rule or shields it off.
    for (QWidget *control : {static_cast<QWidget *>(m_frame3), static_cast<QWidget *>(m_frame4),
                             static_cast<QWidget *>(m_text1), static_cast<QWidget *>(m_option1),
                             static_cast<QWidget *>(m_option2), static_cast<QWidget *>(m_progressBar1)}) {
        control->setMouseTracking(true);
        control->installEventFilter(this);
    }

    const QList<QWidget *> tabOrder = {m_listView1,   m_progressBar1, m_pushButton1,  m_pushButton4,
                                       m_pushButton2, m_pushButton9,  m_pushButton10, m_frame3,
                                       m_frame4,      m_text1,        m_pushButton7,  m_option1,
                                       m_option2};
    for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i), tabOrder.at(i + 1));
}

void Form1::connectHandlers()
{
    connect(m_pushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(m_pushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(m_pushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(m_pushButton10, &QPushButton::clicked, this, &Form1::PushButton10_Click);
    connect(m_pushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(m_pushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);
    connect(m_option1, &QRadioButton::clicked, this, [this] { Option_Click(m_option1); });
    connect(m_option2, &QRadioButton::clicked, this, [this] { Option_Click(m_option2); });
    connect(m_text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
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
        else if (target == m_frame3 || target == m_frame4 || target == m_text1 || target == this)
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
    m_closing = m_run.RunInProgress();
    m_windowClosed = true;
    event->accept();
}

void Form1::endProgram(int exitStatus)
{
    close();
    // Whatever a run is waiting for, it ends its converter and cleans up now.
    m_closing = true;
    QCoreApplication::exit(exitStatus);
}

void Form1::endOnSignalsFrom(TerminationSignals &termination)
{
    connect(&termination, &TerminationSignals::received, this,
            [this](int signalNumber) { endProgram(ExitStatusForSignal(signalNumber)); });
}

void Form1::PushButton1_Click()
{
    AddFilesFromDialog(m_dialogs, *m_jobs);
}

void Form1::PushButton4_Click()
{
    const auto busy = busyWork();
    AddAllFilesInFolder(m_dialogs, m_settings, *m_jobs, scanContext(),
                        [this](int value) { setWindowPointer(value); });
}

void Form1::PushButton10_Click()
{
    StatementTrap trap(m_dialogs,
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
    return ScanContext{m_dialogs, m_lister, eventPass(), [this] { return m_windowClosed; }};
}

void Form1::setWindowPointer(int value)
{
    // A run or import that ends while another is still at work leaves the hourglass.
    if (value != PointerValue::Hourglass && m_busyWork > 1)
        return;
    setMousePointer(value);
}
