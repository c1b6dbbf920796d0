#pragma once

#include "app/startup_helpers.h"
#include "convert/conversion_run.h"
#include "joblist/folder_scan.h"
#include "platform/settings_store.h"

#include <QCursor>
#include <QScopeGuard>
#include <QWidget>

#include <memory>
#include <optional>

class Dialogs;
class JobListModel;
class JobListView;
class QFrame;
class TerminationSignals;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// What the main window is given from outside, so tests can replace each part.
struct Form1Environment {
    Dialogs *dialogs = nullptr;                 // required
    QString applicationFolder;                  // default: the executable's folder
    QString settingsFile;                       // default: the per-user settings file
    UniformDraw homePageDraw;                   // default: seeded from the time of day
    QString homePage;                           // default: the maker's home page
    const FolderLister *folderLister = nullptr; // default: the file system's own listings
};

// The program's only window: the job list, the buttons that fill and empty it,
// the output options, the start button and the progress bar.
class Form1 : public QWidget, private RunHost {
    Q_OBJECT
public:
    explicit Form1(Form1Environment environment);
    ~Form1() override;

    // The pointer value: 0 default, 1 arrow, 11 hourglass (busy), 99 hand.
    int mousePointer() const { return m_mousePointer; }
    void setMousePointer(int value);
    // Ends the program with that status as closing the window would, also in
    // the middle of a run or with a box open: for termination signals.
    void endProgram(int exitStatus);
    // Ends the program that way when a termination signal arrives.
    void endOnSignalsFrom(TerminationSignals &termination);

    const QString &workFolder() const { return m_workFolder; }
    JobListModel &jobs() { return *m_jobs; }
    ConversionRun &conversionRun() { return m_run; }
    bool hasHandPointer() const { return m_handCursor.has_value(); }

signals:
    void progressChanged(double value, const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void connectHandlers();
    void Form_Load();
    void setOptionValue(QRadioButton *option, bool value);

    void Option_Click(QRadioButton *clicked);
    void Text1_Change(const QString &text);
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton4_Click();
    void PushButton10_Click();
    void PushButton7_Click();
    void PushButton9_Click();
    void askToStopRun();
    ScanContext scanContext();
    // Counts a run or an import as at work until the guard goes.
    auto busyWork()
    {
        ++m_busyWork;
        return qScopeGuard([this] { --m_busyWork; });
    }
    // Lets the window handle its events now and then during long work.
    std::function<void()> eventPass() const;

    // RunHost
    OutputChoice outputChoice() const override;
    void setApplicationPointer(int value) override;
    bool abortRequested() const override { return m_closing; }
    int jobCount() const override;
    QString jobText(int position) const override;
    void setProgressValue(double percent) override;
    void setProgressText(const QString &text) override;
    void setWindowPointer(int value) override;

    Dialogs &m_dialogs;
    QString m_applicationFolder;
    SettingsStore m_settings;
    UniformDraw m_homePageDraw;
    QString m_homePage;
    QString m_workFolder;
    QString m_dotButtonFolder;
    int m_mousePointer = 0;
    bool m_applicationBusy = false;
    bool m_closing = false;
    bool m_windowClosed = false;
    // Runs and folder imports at work; they can nest, and the window stays
    // busy until the last of them ends.
    int m_busyWork = 0;
    FolderLister m_defaultLister;
    const FolderLister &m_lister;
    std::optional<QCursor> m_handCursor;
    double m_progressValue = 0;
    QString m_progressText;
    std::unique_ptr<JobListModel> m_jobs;
    ConversionRun m_run;

    JobListView *m_listView1 = nullptr;
    QProgressBar *m_progressBar1 = nullptr;
    QPushButton *m_pushButton1 = nullptr;
    QPushButton *m_pushButton4 = nullptr;
    QPushButton *m_pushButton2 = nullptr;
    QPushButton *m_pushButton9 = nullptr;
    QPushButton *m_pushButton10 = nullptr;
    QGroupBox *m_frame3 = nullptr;
    QFrame *m_frame4 = nullptr;
    QLineEdit *m_text1 = nullptr;
    QPushButton *m_pushButton7 = nullptr;
    QRadioButton *m_option1 = nullptr;
    QRadioButton *m_option2 = nullptr;
};
