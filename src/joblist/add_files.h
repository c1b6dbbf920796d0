#pragma once

class Dialogs;
class JobListModel;

// "Add PS File(s)": asks for one or more PostScript files and appends them to
// the job list in the order the dialog gives them.
void AddFilesFromDialog(Dialogs &dialogs, JobListModel &jobs);
