/*
 * Reports the total physical memory in whole MiB through GlobalMemoryStatusEx, or 0 when the call
 * fails.
 */
#include "core/system_memory.h"

#include <windows.h>

namespace pelvorin {

qint64 PhysicalMemoryMiB()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!::GlobalMemoryStatusEx(&status))
        return 0;
    return qint64(status.ullTotalPhys / (1024 * 1024));
}

} // namespace pelvorin
