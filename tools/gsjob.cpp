// pelvorin-gsjob: hands one file to the converter's fork server.
//
//   pelvorin-gsjob [--done-marker FILE] SOCKET OUTPUT LOG ARGUMENT...
//       Hands current.ps in the current folder to the server listening on
//       SOCKET as one job, rendered into OUTPUT with Ghostscript's ARGUMENTs;
//       keeps Ghostscript's messages in LOG as the converter script does (the
//       first 64 KiB, and an error line that comes later); exits with the
//       job's status, or with 125 when no server took it (the caller then
//       starts Ghostscript itself). With --done-marker, removes FILE once the
//       job has succeeded with output, which spares the script a command.
//
// It is started for every file, so it links nothing but the C library (no
// C++ runtime to load and bind each time): the server, which links
// Ghostscript, is started once.

#include "gsfork_protocol.h"
#include "tiff_header.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace gsfork;

// Writes Ghostscript's messages to the log as the converter script keeps
// them: the first 64 KiB, then only the first line that reports an error.
class BoundedLog {
public:
    explicit BoundedLog(std::FILE *file) : m_file(file) {}
    void add(const char *data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n')
                endLine();
            else if (m_length < MaxLine)
                m_line[m_length++] = data[i];
        }
    }
    void finish()
    {
        if (m_length > 0)
            endLine();
    }

private:
    static constexpr std::size_t Limit = 65536;
    static constexpr std::size_t MaxLine = 65536;
    static constexpr std::size_t MaxErrorLine = 1024;
    void endLine()
    {
        if (m_kept < Limit) {
            const std::size_t kept = std::min(m_length, Limit - m_kept);
            writeLine(kept);
            m_kept += kept + 1;
        } else if (!m_error && reportsError()) {
            writeLine(std::min(m_length, MaxErrorLine));
            m_error = true;
        }
        m_length = 0;
    }
    bool reportsError() const
    {
        std::size_t start = 0;
        while (start < m_length && (m_line[start] == ' ' || m_line[start] == '\t'))
            ++start;
        return m_length - start >= 6 && std::memcmp(m_line + start, "Error:", 6) == 0;
    }
    void writeLine(std::size_t length)
    {
        std::fwrite(m_line, 1, length, m_file);
        std::fputc('\n', m_file);
    }
    std::FILE *m_file;
    char m_line[MaxLine];
    std::size_t m_length = 0;
    std::size_t m_kept = 0;
    bool m_error = false;
};

// A process's state letter from /proc (R, S, T for stopped, ...); 0 when unknown.
char ProcessState(pid_t process)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(process));
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char stat[512];
    const ssize_t got = ::read(file, stat, sizeof stat - 1);
    ::close(file);
    if (got <= 0)
        return 0;
    stat[got] = '\0';
    const char *nameEnd = std::strrchr(stat, ')');
    return nameEnd && nameEnd[1] == ' ' ? nameEnd[2] : 0;
}

// A server stopped this long (SIGSTOP, a debugger) is taken for gone.
constexpr int StoppedLimitMs = 2000;
constexpr int StateCheckMs = 250;

// Waits until `descriptor` can be read. False when the server has been
// stopped for StoppedLimitMs: it is then ended, and the job's child with it
// (it dies with its server), so that the file can be rendered afresh.
bool WaitForServer(int descriptor, pid_t server)
{
    int stoppedMs = 0;
    for (;;) {
        pollfd watched{descriptor, POLLIN, 0};
        const int ready = ::poll(&watched, 1, StateCheckMs);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
        const char state = ProcessState(server);
        stoppedMs = state == 'T' || state == 't' ? stoppedMs + StateCheckMs : 0;
        if (stoppedMs >= StoppedLimitMs) {
            ::kill(server, SIGKILL);
            return false;
        }
    }
}

// The server at the other end: this user's, or none.
pid_t ServerOf(int connection)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid())
        return -1;
    return peer.pid;
}

// Reads to the end of the job's messages, which comes when its child has gone.
void DrainMessages(int messages)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(messages, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR))
            return;
    }
}

int RunJob(const char *socketPath, const char *logPath, int count, char **arguments)
{
    // A request the server would refuse is not sent at all.
    static char request[MaxRequest];
    const std::size_t length = JoinRequest(count, arguments, request, sizeof request);
    if (length == 0)
        return NotServed;
    std::FILE *log = std::fopen(logPath, "w");
    if (!log)
        return NotServed;
    bool fits = false;
    const sockaddr_un address = SocketAddress(socketPath, fits);
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!fits || connection < 0 ||
        ::connect(connection, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return NotServed;
    const pid_t server = ServerOf(connection);
    if (server <= 0)
        return NotServed;
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int messages[2];
    if (folder < 0 || ::pipe2(messages, O_CLOEXEC) != 0)
        return NotServed;
    // The folder and the messages' pipe go with the size, the request after it.
    const int descriptors[2] = {folder, messages[1]};
    if (!SendSizeWithDescriptors(connection, std::uint32_t(length), descriptors, 2) ||
        !SendAll(connection, request, length))
        return NotServed;
    ::close(folder);
    ::close(messages[1]);
    // The pipe ends when the job's process and the server's copy are gone.
    BoundedLog bounded(log);
    char buffer[16384];
    bool served = true;
    for (;;) {
        if (!WaitForServer(messages[0], server)) {
            DrainMessages(messages[0]);
            served = false;
            break;
        }
        const ssize_t got = ::read(messages[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bounded.add(buffer, std::size_t(got));
    }
    bounded.finish();
    std::fclose(log);
    std::int32_t status = NotServed;
    if (!served || !WaitForServer(connection, server) || !ReceiveAll(connection, &status, sizeof status))
        return NotServed;
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    const char *marker = nullptr;
    if (argc >= 3 && std::strcmp(argv[1], "--done-marker") == 0) {
        marker = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: pelvorin-gsjob [--done-marker FILE] SOCKET OUTPUT LOG ARGUMENT...\n");
        return 2;
    }
    // The log's name is the client's own; the server gets the output and the arguments.
    const char *output = argv[2];
    char *logPath = argv[3];
    argv[3] = argv[2];
    int status = RunJob(argv[1], logPath, argc - 3, argv + 3);
    struct stat result {};
    if (status != 0 || ::stat(output, &result) != 0 || result.st_size == 0)
        return status;
    // Only an image counts: the document's own failure otherwise.
    if (!tiffheader::FileLooksLikeTiff(output)) {
        ::unlink(output);
        if (std::FILE *log = std::fopen(logPath, "a")) {
            std::fprintf(log, "Error: the result is not a TIFF image\n");
            std::fclose(log);
        }
        return 1;
    }
    if (marker)
        ::unlink(marker);
    return status;
}
