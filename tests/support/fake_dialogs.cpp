/*
 * Records every dialog request in its list and answers from the matching queue, falling back to an
 * empty or default answer once that queue runs dry. Tests fill the queues before acting and read
 * the lists afterwards.
 */
#include "support/fake_dialogs.h"

MessageAnswer FakeDialogs::message(const MessageBoxRequest &request)
{
    messages.append(request);
    // The callback runs before an answer is taken, so it may still queue the answer for this very
    // box.
    if (onMessage)
        onMessage(request);
    if (!answers.isEmpty())
        return answers.dequeue();
    return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

QString FakeDialogs::inputText(const QString &prompt, const QString &caption, const QString &preset)
{
    inputRequests.append({prompt, caption, preset});
    return inputAnswers.isEmpty() ? QString() : inputAnswers.dequeue();
}

QStringList FakeDialogs::openFiles(const OpenFilesRequest &request)
{
    fileRequests.append(request);
    return fileSelections.isEmpty() ? QStringList() : fileSelections.dequeue();
}

QString FakeDialogs::chooseFolder(const QString &caption, const QString &startFolder)
{
    folderRequests.append({caption, startFolder});
    return folderChoices.isEmpty() ? QString() : folderChoices.dequeue();
}

bool FakeDialogs::openUrl(const QUrl &url)
{
    openedUrls.append(url);
    return true;
}

// Only the texts, in the order the boxes appeared.
QStringList FakeDialogs::messageTexts() const
{
    QStringList texts;
    for (const MessageBoxRequest &request : messages)
        texts.append(request.text);
    return texts;
}
