#pragma once

#include "gui/form1.h"

#include <QMainWindow>

class QAction;
class QLabel;

namespace pelvorin {

class OutputChoicesDialog;

// The top-level window: the designed window (Form1) as its client area, with
// a menu bar above it for the output choices, stopping and Help, and a status
// line below it that says what the TIFFs will be, or how to stop a run. Form1
// keeps every control where it was designed; only the frame around it grew.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Form1Environment environment);

    Form1 &form() { return *m_form; }
    // Opens the output choices (window-modal, without blocking); closing it
    // with OK saves them for the next run.
    OutputChoicesDialog *showOutputChoices();
    // Says again what the settings in force make.
    void refreshStatus();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createMenus();
    void convertingChanged(bool converting);
    void showAbout();

    Form1 *m_form = nullptr; // owned as the central widget
    QLabel *m_statusLine = nullptr;
    QAction *m_choicesAction = nullptr;
    QAction *m_stopAction = nullptr;
    bool m_converting = false;
};

} // namespace pelvorin
