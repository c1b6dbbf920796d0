#pragma once

#include <QString>

#include <functional>

namespace pelvorin {

class Dialogs;

// A uniform random number from 0 up to but not including 1.
using UniformDraw = std::function<double()>;

// A draw seeded from the time of day, as the start-up lottery uses.
UniformDraw TimeSeededDraw();

// One start in a hundred (a draw of 7 out of 1..100) opens the home page.
// Returns whether it did.
bool OpenHomePageByChance(Dialogs &dialogs, const UniformDraw &draw, const QString &address);

QString HomePageAddress();

// The user's desktop folder followed by one separator. Throws Failure when the
// desktop folder cannot be resolved.
QString GetDesktopFolder();

} // namespace pelvorin
