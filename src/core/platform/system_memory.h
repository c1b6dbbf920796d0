#pragma once

#include <QtGlobal>

#include <optional>

namespace pelvorin {

// The machine's physical memory in MiB, or 0 when the system does not tell.
qint64 PhysicalMemoryMiB();

// The share of the machine this program was given, where it was given one:
// the processors it may run on (its CPU affinity, the CPU quota of its
// control group, SLURM_CPUS_PER_TASK), at least 1...
int ProcessorShare();
// ... and the memory in MiB (its control group's memory.max, or Slurm's
// SLURM_MEM_PER_NODE or SLURM_MEM_PER_CPU), when one is set below the machine's.
std::optional<qint64> MemoryShareMiB();

} // namespace pelvorin
