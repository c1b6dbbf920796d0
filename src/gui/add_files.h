#pragma once

#include <QStringList>

namespace pelvorin {

class Dialogs;
class JobListModel;

// "Add PS File(s)": asks for one or more PostScript files and appends them to
// the job list in the order the dialog gives them.
void AddFilesFromDialog(Dialogs &dialogs, JobListModel &jobs);

// Files handed to the program at start ("Open with" in a file manager): each
// regular file is added with its full path; anything else is left out.
void AddOpenedFiles(JobListModel &jobs, const QStringList &paths);

} // namespace pelvorin
