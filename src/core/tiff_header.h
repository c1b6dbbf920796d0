#pragma once

#include <QString>

namespace pelvorin {

// Whether a file starts as a TIFF (classic or BigTIFF) whose first directory
// lies whole inside it: a cheap check, decoding nothing, that a converter's
// result is an image at all (a document can write current.tif itself).
bool LooksLikeTiff(const QString &path);

} // namespace pelvorin
