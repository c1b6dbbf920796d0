#pragma once

#include <QString>

#include <optional>

namespace pelvorin {

// The page count a PostScript document declares in its DSC comments: the
// header's "%%Pages: N", or with "%%Pages: (atend)" the trailer's. Counts of
// documents embedded in it (between %%BeginDocument and %%EndDocument) are
// theirs, not its own. Nothing when it declares none.
std::optional<int> DeclaredPageCount(const QString &postscript);

// The pages (image directories) of a TIFF file, classic or BigTIFF; -1 when
// it cannot be read as one.
int TiffPageCount(const QString &tiff);

} // namespace pelvorin
