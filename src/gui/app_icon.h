#pragma once

#include <QIcon>
#include <QImage>

namespace pelvorin {

// The application icon: a page with a folded corner over a blue band. The
// window draws it; the build draws the same images for the desktop's icon
// theme, and resources/desktop/pelvorin.svg is its scalable form.
QImage ApplicationIconImage(int size);
QIcon ApplicationIcon();

} // namespace pelvorin
