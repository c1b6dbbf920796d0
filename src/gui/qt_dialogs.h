/*
 * Implements the Dialogs interface with real Qt dialogs. setParentWindow stores the window they
 * are shown over. That window is held in a QPointer, which reads as null once the window is
 * destroyed.
 */
#pragma once

#include "core/report/dialogs.h"

#include <QPointer>
#include <QWidget>

namespace pelvorin {

// The real dialogs, shown modally over the main window.
class QtDialogs : public Dialogs {
public:
    void setParentWindow(QWidget *parent) { m_parent = parent; }

    MessageAnswer message(const MessageBoxRequest &request) override;
    QString inputText(const QString &prompt, const QString &caption, const QString &preset) override;
    QStringList openFiles(const OpenFilesRequest &request) override;
    QString chooseFolder(const QString &caption, const QString &startFolder) override;
    bool openUrl(const QUrl &url) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace pelvorin
