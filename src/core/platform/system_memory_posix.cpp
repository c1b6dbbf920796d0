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

// The folder of this process's control group for a controller ("memory",
// "cpu"): version 2's one group, or version 1's group in the controller's own
// hierarchy. A version 1 group the process cannot see below the hierarchy's
// mount (a container's view) is the mount itself. Empty when there is none.
QString OwnControlGroup(const QByteArray &controller)
{
    const QString root = QStringLiteral("/sys/fs/cgroup");
    for (const QByteArray &line : ReadSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        const QString path = QString::fromUtf8(line.mid(fields[0].size() + fields[1].size() + 2));
        if (fields[0] == "0" && fields[1].isEmpty() &&
            QFile::exists(root + path + QStringLiteral("/cgroup.controllers")))
            return root + path;
        if (fields[1].split(',').contains(controller)) {
            const QString hierarchy = root + QLatin1Char('/') + QString::fromLatin1(controller);
            return QFile::exists(hierarchy + path) ? hierarchy + path : hierarchy;
        }
    }
    return {};
}

// The limits of the process's control group, in the form of either version:
// version 2's "max 100000" or "quota period" in cpu.max and bytes in
// memory.max; version 1's cfs_quota_us (-1: none) and cfs_period_us, and
// memory.limit_in_bytes (a huge number: none).
std::optional<double> ControlGroupProcessors()
{
    const QString group = OwnControlGroup("cpu");
    QList<QByteArray> quota = ReadSmallFile(group + QStringLiteral("/cpu.max")).split(' ');
    if (quota.size() < 2)
        quota = {ReadSmallFile(group + QStringLiteral("/cpu.cfs_quota_us")),
                 ReadSmallFile(group + QStringLiteral("/cpu.cfs_period_us"))};
    bool validQuota = false;
    bool validPeriod = false;
    const double allowedTime = quota.value(0).toDouble(&validQuota);
    const double period = quota.value(1).toDouble(&validPeriod);
    if (validQuota && validPeriod && allowedTime > 0 && period > 0)
        return allowedTime / period;
    return std::nullopt;
}

std::optional<qint64> ControlGroupMemoryBytes()
{
    const QString group = OwnControlGroup("memory");
    for (const QString &file : {QStringLiteral("/memory.max"), QStringLiteral("/memory.limit_in_bytes")}) {
        bool valid = false;
        const qint64 bytes = ReadSmallFile(group + file).toLongLong(&valid);
        if (valid && bytes > 0)
            return bytes;
    }
    return std::nullopt;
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
    // A quota of 1.5 periods is 2 processors' worth.
    if (const auto processors = ControlGroupProcessors())
        share = std::min<long>(share, long(std::ceil(*processors)));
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
    if (const auto bytes = ControlGroupMemoryBytes())
        lower(*bytes / (1024 * 1024));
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
