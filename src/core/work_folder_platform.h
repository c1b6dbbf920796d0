#pragma once

#include <QString>

namespace pelvorin {

// What the work folder asks the system; one file for each system answers.

enum class Claim { Ours, Foreign };

// Creates the work folder, or takes over one that an earlier run of this
// program left behind. Anything else at that name is foreign and untouched.
Claim ClaimWorkFolder(const QString &folder);

// A fresh private folder with a unique name beside the private base, for when
// someone else holds the base's name; empty where that cannot happen.
QString MakeFreshPrivateBase();

} // namespace pelvorin
