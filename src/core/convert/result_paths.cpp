/*
 * Builds the paths of a run's results (a single TIFF, per-page files, partial files) from a source
 * and the output choice, removes partial results that an earlier failed run left, and decides
 * whether a source's result already stands. IsUpToDate ties these together: it derives the result
 * path with ResultPathFor and reads the provenance of the TIFF, or of its first page file. It then
 * compares the path digest, the choices and the content digest before it checks the pages.
 */
#include "core/convert/result_paths.h"

#include "core/files/page_counts.h"
#include "core/files/paths.h"
#include "core/files/provenance.h"

#include <QFileInfo>

namespace pelvorin {

QString ResultPathFor(const QString &sourcePath, const OutputChoice &choice)
{
    // Example: for "/in/report.ps" with saveToFolder set and folder "/out", baseName is "report"
    // and the result is "/out/report.tif". saveToFolder is tested first, so it wins when both
    // options are set.
    const QChar separator = NativeSeparator();
    const QString baseName = StripExtension(FileNamePart(sourcePath, separator));
    if (choice.saveToFolder)
        return CollapseBackslashes(choice.folderText + separator + baseName + QStringLiteral(".tif"),
                                   separator);
    if (choice.saveBesideSource)
        return CollapseBackslashes(
            FolderPart(sourcePath, separator) + separator + baseName + QStringLiteral(".tif"), separator);
    return {};
}

QString PageResultPath(const QString &resultPath, int page)
{
    // chopped(4) removes ".tif", and the page number is zero-padded to four digits, so page 12 of
    // report.tif gives report-0012.tif.
    return resultPath.chopped(4) + QStringLiteral("-%1.tif").arg(page, 4, 10, QLatin1Char('0'));
}

QString PartialResultPath(const QString &resultPath)
{
    return resultPath.chopped(4) + QStringLiteral(".partial.tif");
}

void RemovePartialResults(const QString &resultPath, const QByteArray &pathDigest)
{
    // Named one by one, not found by listing: an output folder may hold many thousands of files.
    const QString partial = PartialResultPath(resultPath);
    if (OwnerOf(partial, pathDigest) == ResultOwner::Same)
        DeleteFileQuietly(partial);
    // The walk ends at the first page number that has no file. Each page file is deleted only when
    // its provenance names this input's path digest.
    for (int page = 1; QFileInfo::exists(PageResultPath(partial, page)); ++page)
        if (OwnerOf(PageResultPath(partial, page), pathDigest) == ResultOwner::Same)
            DeleteFileQuietly(PageResultPath(partial, page));
}

QString PageSetName(const QString &pagePath)
{
    // "-0001.tif": the page's number and extension.
    return pagePath.chopped(9) + QStringLiteral("-*.tif");
}

bool IsUpToDate(const QString &source, const OutputChoice &choice, const UpToDateRule &rule)
{
    const QString result = ResultPathFor(source, choice);
    const auto provenance = ReadProvenance(rule.pageFiles ? PageResultPath(result, 1) : result);
    // A missing provenance, another input's digest, other choices or a page total below 1 means
    // the result is not this run's.
    if (!provenance || provenance->pathDigest != PathDigest(source) || provenance->choices != rule.choices ||
        provenance->pageTotal < 1)
        return false;
    const auto content = ContentDigest(source);
    if (!content || *content != provenance->contentDigest)
        return false;
    // For a single TIFF, the file's own page count must equal the recorded total, so a copy that
    // lacks pages does not count as done.
    if (!rule.pageFiles)
        return TiffPageCount(result) == provenance->pageTotal;
    // Page 1 was checked above. Each further page must exist and record the same input, content
    // and choices.
    for (int page = 2; page <= provenance->pageTotal; ++page) {
        const auto other = ReadProvenance(PageResultPath(result, page));
        if (!other || other->pathDigest != provenance->pathDigest || other->contentDigest != *content ||
            other->choices != rule.choices)
            return false;
    }
    return true;
}

} // namespace pelvorin
