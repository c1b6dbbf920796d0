#pragma once

#include "core/convert/batch_conversion.h"
#include "core/convert/run_report.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace pelvorin {

// Which inputs a resume (--skip-existing, "Skip Up-To-Date Results") converts.
struct ResumePlan {
    QList<int> toConvert; // positions in the list, in list order
    QList<int> upToDate;  // positions left out: their TIFF stands as this run would make it
    // Inputs of one TIFF left out together: the last one's TIFF stands.
    QList<RepeatedResult> settledClashes;
    // Of those, each earlier input's position with the later one's that holds its TIFF.
    QHash<int, int> heldByLater;
};

// Inputs that write one TIFF keep the rule of one run across runs: the later
// input in list order wins. So when the last of them is up to date, the
// earlier ones are left out with it (converting them would only lose their
// TIFF to it again) and the clash is still told; otherwise every one of them
// is converted, in list order. Without skipping, every input is converted.
ResumePlan PlanResume(const QStringList &sources, const BatchSetup &setup);

} // namespace pelvorin
