#include "core/convert/result_paths.h"

#include "core/files/paths.h"
#include "core/files/provenance.h"

#include <QFileInfo>

namespace pelvorin {

QString ResultPathFor(const QString &sourcePath, const OutputChoice &choice)
{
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
    return resultPath.chopped(4) + QStringLiteral("-%1.tif").arg(page, 4, 10, QLatin1Char('0'));
}

QString PartialResultPath(const QString &resultPath)
{
    return resultPath.chopped(4) + QStringLiteral(".partial.tif");
}

void RemovePartialResults(const QString &resultPath)
{
    // Named one by one, not found by listing: an output folder may hold many thousands of files.
    const QString partial = PartialResultPath(resultPath);
    DeleteFileQuietly(partial);
    for (int page = 1; QFileInfo::exists(PageResultPath(partial, page)); ++page)
        DeleteFileQuietly(PageResultPath(partial, page));
}

bool IsUpToDate(const QString &source, const OutputChoice &choice, bool pageFiles)
{
    const QString result = ResultPathFor(source, choice);
    const auto provenance = ReadProvenance(pageFiles ? PageResultPath(result, 1) : result);
    if (!provenance || provenance->pathDigest != PathDigest(source))
        return false;
    const auto content = ContentDigest(source);
    if (!content || *content != provenance->contentDigest)
        return false;
    for (int page = 2; pageFiles && page <= provenance->pageTotal; ++page) {
        const auto other = ReadProvenance(PageResultPath(result, page));
        if (!other || other->pathDigest != provenance->pathDigest || other->contentDigest != *content)
            return false;
    }
    return !pageFiles || provenance->pageTotal >= 1;
}

} // namespace pelvorin
