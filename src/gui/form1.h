#pragma once

#include "core/convert/conversion_run.h"
#include "core/joblist/folder_scan.h"
#include "core/report/error_report.h"
#include "core/settings/settings_store.h"
#include "gui/startup_helpers.h"

#include <QCursor>
#include <QScopeGuard>
#include <QWidget>

#include <memory>
#include <optional>

class QFrame;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace pelvorin {

class Dialogs;
class JobListModel;
class JobListView;
class TerminationSignals;

// What the window says about stopping while a run works.
QString StopHintText();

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

    // The work folder chosen at start-up, for the runs' converters.
    const QString &workFolder() const { return m_workFolder; }
    JobListModel &jobs() { return *m_jobs; }
    // What the window's output choices read and write.
    SettingsStore &settings() { return m_settings; }
    QString converterFolder() const;
    Dialogs &dialogs() { return m_dialogs; }

    // Asks whether to stop the run after the files in work (what Escape does).
    void askToStopRun();

signals:
    void progressChanged(double value, const QString &text);
    // A run began working on files (true) or ended (false).
    void convertingChanged(bool converting);

protected:
    void closeEvent(QCloseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void createListAndBar();
    void createButtons();
    void createSaveOptions();
    QPushButton *createButton(QWidget *parent, const char *name, const QString &caption, int left, int top,
                              int width, int height);
    void connectHandlers();
    void load();
    void setOptionValue(QRadioButton *option, bool value);

    void saveOptionClicked(QRadioButton *clicked);
    void outputFolderEdited(const QString &text);
    void addFiles();
    void startConverting();
    void addAllFilesInFolder();
    void loadSampleFiles();
    void browseForOutputFolder();
    void clearList();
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
    bool abortRequested() const override { return m_closing; }
    int jobCount() const override;
    QString jobText(int position) const override;
    void setProgressValue(double percent) override;
    void setProgressText(const QString &text) override;
    void setWindowBusy(bool busy) override;
    void markJob(int position, const JobMark &mark) override;
    void setWindowPointer(int value);

    Dialogs &m_dialogs;
    FailureBoxes m_failureBoxes{m_dialogs};
    QString m_applicationFolder;
    SettingsStore m_settings;
    UniformDraw m_homePageDraw;
    QString m_homePage;
    QString m_workFolder;
    QString m_dotButtonFolder;
    int m_mousePointer = 0;
    bool m_closing = false;
    bool m_windowClosed = false;
    // Runs and folder imports at work; they can nest, and the window stays
    // busy until the last of them ends.
    int m_busyWork = 0;
    bool m_runShowsBusy = false;
    // The list as the last run took it: its marks belong to this revision.
    quint64 m_markedRevision = 0;
    bool m_marksAreOld = false;
    FolderLister m_defaultLister;
    const FolderLister &m_lister;
    std::optional<QCursor> m_handCursor;
    double m_progressValue = 0;
    QString m_progressText;
    std::unique_ptr<JobListModel> m_jobs;
    ConversionRun m_run;

    JobListView *m_jobListView = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPushButton *m_addFilesButton = nullptr;
    QPushButton *m_addFolderButton = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_clearListButton = nullptr;
    QPushButton *m_samplesButton = nullptr;
    QGroupBox *m_saveOptionFrame = nullptr;
    QFrame *m_outputFolderFrame = nullptr;
    QLineEdit *m_outputFolderEdit = nullptr;
    QPushButton *m_browseButton = nullptr;
    QRadioButton *m_toFolderOption = nullptr;
    QRadioButton *m_besideSourceOption = nullptr;
};

} // namespace pelvorin
