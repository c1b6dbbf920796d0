#pragma once

#include <QString>

namespace pelvorin {

// What the last run made of one item of the list, shown beside its path until
// the list changes or the next run starts. Each kind has its own symbol, so
// the marks never rely on colour alone.
enum class JobMarkKind {
    None,         // not converted by the last run, or the list changed since
    Converted,    // its TIFF was written
    Warning,      // its TIFF was written, with something to look at (the note says what)
    Failed,       // no TIFF; the note gives the reason
    UpToDate,     // its TIFF already recorded this file as it is; not converted again
    NotConverted, // the run was stopped before this file
};

struct JobMark {
    JobMarkKind kind = JobMarkKind::None;
    QString summary; // a few words, read after the path by a screen reader
    QString note;    // the whole story, for the tooltip and the item's description
};

// The item data role that carries a mark's kind (as an int) to the view.
inline constexpr int JobMarkRole = 0x0100 + 1; // Qt::UserRole + 1

} // namespace pelvorin
