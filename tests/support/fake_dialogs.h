#pragma once

#include "core/report/dialogs.h"

#include <QList>
#include <QQueue>

#include <functional>

namespace pelvorin {
}
using namespace pelvorin;

// Scripted dialogs: each box is recorded and answered from a queue (OK or No
// when the queue is empty); file and folder dialogs return what the test set.
class FakeDialogs : public Dialogs {
public:
    MessageAnswer message(const MessageBoxRequest &request) override;
    QString inputText(const QString &prompt, const QString &caption, const QString &preset) override;
    QStringList openFiles(const OpenFilesRequest &request) override;
    QString chooseFolder(const QString &caption, const QString &startFolder) override;
    bool openUrl(const QUrl &url) override;

    QList<MessageBoxRequest> messages;
    QQueue<MessageAnswer> answers;
    // Runs while a box is open, as a user might act before pressing OK.
    std::function<void(const MessageBoxRequest &)> onMessage;

    struct InputRequest {
        QString prompt;
        QString caption;
        QString preset;
    };
    QQueue<QString> inputAnswers; // the empty string (Cancel) when none is queued
    QList<InputRequest> inputRequests;

    QQueue<QStringList> fileSelections;
    QList<OpenFilesRequest> fileRequests;

    QQueue<QString> folderChoices;
    QList<QPair<QString, QString>> folderRequests; // caption, start folder

    QList<QUrl> openedUrls;

    QStringList messageTexts() const;
};
