/*
 * Decides, for a resume, which list positions are converted and which are left out, one group of
 * inputs that share a result at a time. Only the last input of each group is checked with
 * IsUpToDate, and the whole group follows that answer. The clash and held-by-later records are
 * built only for groups that are left out.
 */
#include "core/convert/resume_plan.h"

#include "core/convert/result_paths.h"

#include <algorithm>

namespace pelvorin {

ResumePlan PlanResume(const QStringList &sources, const BatchSetup &setup)
{
    ResumePlan plan;
    const UpToDateRule rule{setup.run.pageFiles, setup.run.resultChoices};
    const QList<int> sameInputAs = SameInputPositions(sources);
    for (const std::vector<int> &group : GroupByResult(sources, setup)) {
        const int last = group.back();
        // When skipping is off, or the last input's result is not up to date, the whole group is
        // converted.
        if (!setup.run.skipUpToDate || !IsUpToDate(sources.at(last), ChoiceFor(setup, last), rule)) {
            plan.toConvert.append(QList<int>(group.begin(), group.end()));
            continue;
        }
        plan.upToDate.append(QList<int>(group.begin(), group.end()));
        // The same input named twice is no clash.
        RepeatedResult clash;
        for (const int index : group) {
            if (sameInputAs.at(index) >= 0)
                continue;
            clash.sources.append(sources.at(index));
            // An earlier input is held by the last one only when it is not the same file that the
            // last position repeats.
            if (index != last && sameInputAs.at(last) != index)
                plan.heldByLater.insert(index, last);
        }
        // A clash is reported only when at least two distinct inputs share the result. With page
        // files it is named by its page set, for example report-*.tif.
        if (clash.sources.size() > 1) {
            const QString result = ResultPathFor(sources.at(last), ChoiceFor(setup, last));
            clash.result = rule.pageFiles ? PageSetName(PageResultPath(result, 1)) : result;
            plan.settledClashes.append(clash);
        }
    }
    // Sorting restores list order whatever order the groups came in.
    std::sort(plan.toConvert.begin(), plan.toConvert.end());
    std::sort(plan.upToDate.begin(), plan.upToDate.end());
    return plan;
}

} // namespace pelvorin
