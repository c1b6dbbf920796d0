/*
 * Adds files to the job list, either those handed over at start or those picked in an open dialog.
 * The dialog's answer arrives as one text of NUL-separated parts: a lone path, or a folder
 * followed by names in it. Steps after the dialog run through a StatementTrap built on the
 * dialog's FailureBoxes, and special files are left out.
 */
#include "gui/add_files.h"

#include "core/base/failure.h"
#include "core/files/paths.h"
#include "core/joblist/folder_scan.h"
#include "core/joblist/job_list_model.h"
#include "core/report/app_identity.h"
#include "core/report/dialogs.h"
#include "core/report/error_report.h"

#include <QDir>
#include <QFileInfo>

namespace pelvorin {

namespace {

const QString Location = ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("PushButton1_Click"));

} // namespace

void AddOpenedFiles(JobListModel &jobs, const QStringList &paths)
{
    for (const QString &path : paths) {
        // Paths that are not existing files are dropped without a message; the rest are made
        // absolute with native separators.
        if (IsExistingFile(path))
            jobs.AddJob(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    }
}

void AddFilesFromDialog(Dialogs &dialogs, JobListModel &jobs)
{
    FailureBoxes boxes(dialogs);
    StatementTrap trap(boxes, Location);
    const QChar separator = NativeSeparator();
    OpenFilesRequest request;
    request.readOnlyBox = true;
    request.allowMultiple = true;
    request.title = QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files");
    // PostScript first, as designed; then what converts just as well (EPS,
    // PDF, gzip-compressed PostScript), and every file.
    request.filter = QStringLiteral("PS Files (*.ps)|*.ps|"
                                    "PostScript, EPS and PDF|*.ps;*.eps;*.pdf;*.ps.gz;*.eps.gz|"
                                    "All Files|*|");

    QString answer;
    try {
        answer = OpenFilesAnswerText(dialogs.openFiles(request), separator);
    } catch (const Failure &failure) {
        // Too many selected names overflow the dialog's buffer; that case gets a plain hint toward
        // Add All instead of an error report, and nothing is added.
        if (failure.number() == ErrorNumber::DialogBufferTooSmall) {
            ShowPlainMessage(dialogs, QStringLiteral("You've selected too many files to add.\r\rPlease try "
                                                     "adding via the \"Add All\" button."));
            return;
        }
        boxes.report(RecordOfCurrentException(Location, 112));
    } catch (...) {
        boxes.report(RecordOfCurrentException(Location, 112));
    }

    // A failure reported above leaves the answer empty, so nothing is added.
    if (answer.isEmpty())
        return;
    QStringList parts;
    trap.run(116, [&] { parts = answer.split(QChar(0)); });
    // A single part is already a full path as the dialog gave it, so it is added without joining.
    if (parts.size() == 1) {
        const QString single = parts.value(0);
        trap.run(122, [&] {
            if (!IsSpecialFile(single))
                jobs.AddJob(single);
        });
        return;
    }
    if (parts.size() < 2)
        return;
    // The folder first, then each name in it.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        // Folder C:\Docs and name a.ps are joined as C:\Docs\a.ps and then passed through
        // CollapseBackslashes.
        const QString path = CollapseBackslashes(parts.at(0) + separator + parts.at(i), separator);
        trap.run(140, [&] {
            if (!IsSpecialFile(path))
                jobs.AddJob(path);
        });
    }
}

} // namespace pelvorin
