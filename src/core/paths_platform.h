#pragma once

#include "core/paths.h"

class QFileDevice;
class QFileInfo;

namespace pelvorin {

// What copying files asks the system; one file for each system answers.

// The write failed because the user's disk quota is used up.
bool IsQuotaExceeded(int error);

// Gives the finished copy the permissions (and, where allowed, the owner) it
// should have at its final name.
void SetFinalAccess(QFileDevice &out, const QFileInfo &target, const CopyOptions &options);

} // namespace pelvorin
