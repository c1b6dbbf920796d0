#pragma once

#include <QString>

namespace pelvorin {

class Dialogs;

inline const QString ProductName = QStringLiteral("Pelvorin");

// The title derived from a product name: the last word goes, and further words
// while the text is longer than 40 characters. A name without a blank has no
// word to drop and is kept whole.
QString ApplicationTitleFor(const QString &productName);

// Sets and reads the caption of boxes that give none of their own.
void SetApplicationTitle();
QString ApplicationTitle();

// A plain message box: OK only, no icon, the application title as caption.
void ShowPlainMessage(Dialogs &dialogs, const QString &text);

} // namespace pelvorin
