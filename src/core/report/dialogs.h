#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace pelvorin {

// Every modal interaction with the user and every hand-over to the desktop goes
// through this interface, so that tests can script the answers and read what
// each box said.

enum class MessageIcon { NoIcon, Warning, Question, Information };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageBoxRequest {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::NoIcon;
    MessageButtons buttons = MessageButtons::Ok;
};

struct OpenFilesRequest {
    QString fileName;
    bool allowMultiple = false;
    bool readOnlyBox = false;
    QString title;
    QString filter; // in the "Description|pattern|" form
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual MessageAnswer message(const MessageBoxRequest &request) = 0;
    // Returns the empty string when the user cancels.
    virtual QString inputText(const QString &prompt, const QString &caption, const QString &preset) = 0;
    // Returns the chosen files' full paths, none when the user cancels.
    virtual QStringList openFiles(const OpenFilesRequest &request) = 0;
    // Returns the chosen folder as the dialog gives it, empty when cancelled.
    virtual QString chooseFolder(const QString &caption, const QString &startFolder) = 0;
    // Opens a web address, document or folder with the desktop's default program.
    virtual bool openUrl(const QUrl &url) = 0;
};

// Dialogs of a program without a window: nobody to ask and nothing to open.
// A box is answered as if OK, or No to a question; subclasses decide where
// its text goes.
class WindowlessDialogs : public Dialogs {
public:
    MessageAnswer message(const MessageBoxRequest &request) override;
    QString inputText(const QString &, const QString &, const QString &) override { return {}; }
    QStringList openFiles(const OpenFilesRequest &) override { return {}; }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    bool openUrl(const QUrl &) override { return false; }
};

// The file-open dialog's answer in its classic text form: a single path, or the
// folder followed by each name, separated by NUL characters. Throws the dialog's
// "buffer too small" failure when the text exceeds its fixed capacity.
inline constexpr qsizetype OpenFilesAnswerCapacity = 30000;
QString OpenFilesAnswerText(const QStringList &paths, QChar separator);

} // namespace pelvorin
