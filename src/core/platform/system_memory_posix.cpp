#include "core/platform/system_memory.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <sched.h>
#include <unistd.h>

namespace pelvorin {

namespace {

QByteArray ReadSmallFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096).trimmed() : QByteArray();
}

// The folder of this process's control group (version 2), when there is one.
QString OwnControlGroup()
{
    for (const QByteArray &line : ReadSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        if (line.startsWith("0::"))
            return QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3));
    }
    return {};
}

std::optional<qint64> EnvironmentNumber(const char *name)
{
    bool valid = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&valid);
    return valid && value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

qint64 PhysicalMemoryMiB()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return qint64(pages) * pageSize / (1024 * 1024);
}

int ProcessorShare()
{
    long share = ::sysconf(_SC_NPROCESSORS_ONLN);
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        share = std::min<long>(share, CPU_COUNT(&allowed));
#endif
    // "max 100000", or a quota and its period: a quota of 1.5 periods is 2 processors' worth.
    const QList<QByteArray> quota = ReadSmallFile(OwnControlGroup() + QStringLiteral("/cpu.max")).split(' ');
    bool validQuota = false;
    bool validPeriod = false;
    const double allowedTime = quota.value(0).toDouble(&validQuota);
    const double period = quota.value(1).toDouble(&validPeriod);
    if (validQuota && validPeriod && period > 0)
        share = std::min<long>(share, long(std::ceil(allowedTime / period)));
    if (const auto slurm = EnvironmentNumber("SLURM_CPUS_PER_TASK"))
        share = std::min<long>(share, long(*slurm));
    return int(std::max<long>(1, share));
}

std::optional<qint64> MemoryShareMiB()
{
    std::optional<qint64> share;
    const auto lower = [&share](qint64 mebibytes) {
        if (mebibytes > 0 && (!share || mebibytes < *share))
            share = mebibytes;
    };
    bool valid = false;
    const qint64 bytes = ReadSmallFile(OwnControlGroup() + QStringLiteral("/memory.max")).toLongLong(&valid);
    if (valid)
        lower(bytes / (1024 * 1024));
    if (const auto perNode = EnvironmentNumber("SLURM_MEM_PER_NODE"))
        lower(*perNode);
    if (const auto perCpu = EnvironmentNumber("SLURM_MEM_PER_CPU"))
        lower(*perCpu * EnvironmentNumber("SLURM_CPUS_PER_TASK").value_or(1));
    const qint64 machine = PhysicalMemoryMiB();
    if (share && machine > 0 && *share >= machine)
        return std::nullopt;
    return share;
}

} // namespace pelvorin
