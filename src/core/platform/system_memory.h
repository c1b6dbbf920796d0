#pragma once

#include <QtGlobal>

namespace pelvorin {

// The machine's physical memory in MiB, or 0 when the system does not tell.
qint64 PhysicalMemoryMiB();

} // namespace pelvorin
