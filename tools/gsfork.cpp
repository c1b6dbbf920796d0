// pelvorin-gsfork: starts Ghostscript once and forks it for each file.
//
//   pelvorin-gsfork serve SOCKET
//       Listens on the Unix socket SOCKET (a name in the private work folder).
//       The first job's arguments initialise Ghostscript; a trusted page warms
//       it up inside save/restore, and "save pop" leaves it as a fresh run
//       finds itself. Each job is then run by a forked child in the job's own
//       folder, with the job's standard error, and its exit status is the
//       job's answer. A job with other arguments (a page worker's part, with
//       its page list) is run by a child with a Ghostscript of its own.
//       Jobs come from pelvorin-gsjob, which the converter script starts.
//
// The server never reads a job's document itself: everything a document does
// happens in a child that ends with it, so no job can see what another left.

#include "gsfork_protocol.h"

#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace gsfork;

// Ghostscript's arguments around the job's own: safe mode, quiet, messages to
// standard error, no outer save (so that "save pop" below gives a job the
// save level of a fresh run), band lists in memory (children share no
// temporary files), and the job's document as the only file it may read.
const char *const LeadingArguments[] = {"gs",        "-dSAFER", "-dBATCH",
                                        "-dNOPAUSE", "-dQUIET", "-sstdout=%stderr"};
const char *const TrailingArguments[] = {"-dNOOUTERSAVE", "-sBandListStorage=memory"};

// The job's document, current.ps in the folder the child has moved into, by
// its absolute path: Ghostscript looks a relative name up in its library
// path (GS_LIB) first.
std::string DocumentPath()
{
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder))
        ::_exit(NotServed);
    return std::string(folder) + "/current.ps";
}

// Drawn on the null device and undone: loads the interpreter's procedures and
// the common fonts' code without leaving a font or a definition behind.
const char WarmUp[] = "save nulldevice "
                      "/Helvetica findfont 12 scalefont setfont 72 720 moveto (Warm up) show "
                      "/Times-Roman findfont 10 scalefont setfont 72 700 moveto (Warm up) show "
                      "/Courier findfont 10 scalefont setfont 72 680 moveto (Warm up) show "
                      "0.2 0.4 0.8 setrgbcolor 72 500 200 100 rectfill showpage "
                      "restore save pop";

struct Request {
    std::vector<std::string> parts; // the output name, then Ghostscript's arguments
    int folder = -1;
    int errors = -1;
};

bool StartsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool IsOneOf(const std::string &text, std::initializer_list<const char *> values)
{
    return std::any_of(values.begin(), values.end(), [&text](const char *value) { return text == value; });
}

bool IsMadeOf(const std::string &text, const char *characters)
{
    return !text.empty() && text.find_first_not_of(characters) == std::string::npos;
}

// The output names the converter script gives: the whole document, or a page worker's part.
bool IsAcceptedOutput(const std::string &name)
{
    return name == "current.tif" || (StartsWith(name, "part") && name.size() > 8 &&
                                     IsMadeOf(name.substr(4, name.size() - 8), "0123456789") &&
                                     name.compare(name.size() - 4, 4, ".tif") == 0);
}

// The page workers' watch, run before the document: this job folder's
// pageworker.ps by its absolute path (the child checks the folder).
bool IsWatchFile(const std::string &argument)
{
    const std::string name = "/pageworker.ps";
    return StartsWith(argument, "/") && argument.size() > name.size() &&
           argument.compare(argument.size() - name.size(), name.size(), name) == 0 &&
           argument.find("/../") == std::string::npos && argument.find("/./") == std::string::npos;
}

// Only what the converter script sends: its drawing settings, a page list and
// the watch that goes with it. Anything else (another device, -dNOSAFER, an
// output to a pipe or another file) is refused.
bool IsAcceptedArgument(const std::string &argument, const std::string &output)
{
    if (IsOneOf(argument, {"-sDEVICE=tiff24nc", "-sDEVICE=tiff48nc", "-sDEVICE=tiffgray", "-sDEVICE=tiff32nc",
                           "-sDEVICE=tiffg4", "-sCompression=none", "-sCompression=lzw", "-sCompression=pack",
                           "-sCompression=crle", "-sCompression=g3", "-sCompression=g4", "-dTextAlphaBits=4",
                           "-dGraphicsAlphaBits=4", "-dEPSCrop", "-dMaxStripSize=65536"}))
        return true;
    if (StartsWith(argument, "-r"))
        return IsMadeOf(argument.substr(2), "0123456789") && argument.size() <= 7;
    if (StartsWith(argument, "-sPageList="))
        return IsMadeOf(argument.substr(11), "0123456789,-") || IsOneOf(argument.substr(11), {"odd", "even"});
    return argument == "-sPelvorinAloneFlag=" + output + ".alone" ||
           argument == "--permit-file-write=" + output + ".alone" || IsWatchFile(argument);
}

bool IsAcceptedJob(const std::vector<std::string> &parts)
{
    if (parts.empty() || !IsAcceptedOutput(parts.front()))
        return false;
    return std::all_of(parts.begin() + 1, parts.end(), [&parts](const std::string &argument) {
        return IsAcceptedArgument(argument, parts.front());
    });
}

// Takes the descriptors a message carried: exactly the job's folder and its
// pipe, or none. Every descriptor received is closed when they are not those two.
bool TakeDescriptors(const msghdr &message, Request &request)
{
    std::vector<int> received;
    for (const cmsghdr *header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(const_cast<msghdr *>(&message), const_cast<cmsghdr *>(header))) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
            received.push_back(descriptor);
        }
    }
    if (received.size() != 2 || (message.msg_flags & MSG_CTRUNC)) {
        for (const int descriptor : received)
            ::close(descriptor);
        return false;
    }
    request.folder = received[0];
    request.errors = received[1];
    return true;
}

// Reads one job; false when the peer is not this user or the request is malformed.
bool ReadRequest(int connection, Request &request)
{
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid())
        return false;
    std::uint32_t size = 0;
    // Room for more than two descriptors, so that extra ones arrive and are closed.
    char control[CMSG_SPACE(8 * sizeof(int))] = {};
    iovec vector{&size, sizeof size};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(connection, &message, MSG_CMSG_CLOEXEC);
    if (!TakeDescriptors(message, request) || got != ssize_t(sizeof size))
        return false;
    if (size == 0 || size > MaxRequest)
        return false;
    std::string text(size, '\0');
    if (!ReceiveAll(connection, text.data(), size))
        return false;
    request.parts = SplitRequest(text);
    return request.parts.size() >= 1 && IsAcceptedJob(request.parts);
}

void CloseRequest(Request &request)
{
    if (request.folder >= 0)
        ::close(request.folder);
    if (request.errors >= 0)
        ::close(request.errors);
    request.folder = request.errors = -1;
}

class Interpreter {
public:
    // Starts Ghostscript with a job's arguments; false when it refuses them.
    bool start(const std::vector<std::string> &parts)
    {
        m_parts = parts;
        std::vector<std::string> arguments(std::begin(LeadingArguments), std::end(LeadingArguments));
        arguments.insert(arguments.end(), parts.begin() + 1, parts.end());
        arguments.insert(arguments.end(), std::begin(TrailingArguments), std::end(TrailingArguments));
        arguments.push_back("-sOutputFile=" + parts.front());
        std::vector<char *> pointers;
        for (std::string &argument : arguments)
            pointers.push_back(argument.data());
        if (gsapi_new_instance(&m_instance, nullptr) < 0)
            return false;
        gsapi_set_arg_encoding(m_instance, GS_ARG_ENCODING_UTF8);
        if (gsapi_init_with_args(m_instance, int(pointers.size()), pointers.data()) < 0)
            return false;
        int exitCode = 0;
        m_ready = gsapi_run_string(m_instance, WarmUp, 0, &exitCode) >= 0;
        return m_ready;
    }
    bool ready() const { return m_ready; }
    bool serves(const std::vector<std::string> &parts) const { return m_ready && parts == m_parts; }

    // In a forked child, in the job's folder: runs the job's document and ends the process.
    [[noreturn]] void runJobAndExit()
    {
        int exitCode = 0;
        const std::string document = DocumentPath();
        if (gsapi_add_control_path(m_instance, GS_PERMIT_FILE_READING, document.c_str()) < 0)
            ::_exit(NotServed);
        const int code = gsapi_run_file(m_instance, document.c_str(), 0, &exitCode);
        bool ok = (code >= 0 || code == gs_error_Quit) && exitCode == 0;
        // The device goes as at the end of a Ghostscript run: an EndPage
        // procedure may still transmit the page in work.
        if (ok) {
            const int ended = gsapi_run_string(m_instance, ".uninstallpagedevice", 0, &exitCode);
            ok = ended >= 0 || ended == gs_error_Quit;
        }
        // The TIFF devices write each page whole, its directory included, as
        // it is output: flushing the files is enough, and spares the instance's
        // slow teardown, which the process's end does at once.
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }

private:
    void *m_instance = nullptr;
    bool m_ready = false;
    std::vector<std::string> m_parts;
};

bool HasPageList(const std::vector<std::string> &parts)
{
    for (const std::string &part : parts) {
        if (part.rfind("-sPageList=", 0) == 0)
            return true;
    }
    return false;
}

// In a forked child: moves into the job's folder, with nothing on standard
// input and output and the job's pipe as standard error.
void EnterJob(const Request &request)
{
    const int nothing = ::open("/dev/null", O_RDWR);
    if (nothing < 0 || ::fchdir(request.folder) != 0 || ::dup2(nothing, STDIN_FILENO) < 0 ||
        ::dup2(nothing, STDOUT_FILENO) < 0 || ::dup2(request.errors, STDERR_FILENO) < 0)
        ::_exit(NotServed);
}

// In a forked child: a Ghostscript of its own, started as the converter
// script starts gs, for a job the warm interpreter does not serve (a page
// worker's part). It still spares the program's start and linking.
[[noreturn]] void RunFreshAndExit(const std::vector<std::string> &parts)
{
    // The output comes before the job's arguments, which may end with a file
    // to run ahead of the document (the page workers' watch, from this folder only).
    const std::string document = DocumentPath();
    const std::string watch = document.substr(0, document.size() - 10) + "pageworker.ps";
    for (auto argument = parts.begin() + 1; argument != parts.end(); ++argument) {
        if (IsWatchFile(*argument) && *argument != watch)
            ::_exit(NotServed);
    }
    std::vector<std::string> arguments(std::begin(LeadingArguments), std::end(LeadingArguments));
    arguments.push_back("-sOutputFile=" + parts.front());
    arguments.insert(arguments.end(), parts.begin() + 1, parts.end());
    arguments.push_back(document);
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    void *instance = nullptr;
    if (gsapi_new_instance(&instance, nullptr) < 0)
        ::_exit(NotServed);
    gsapi_set_arg_encoding(instance, GS_ARG_ENCODING_UTF8);
    const int code = gsapi_init_with_args(instance, int(pointers.size()), pointers.data());
    const int closed = gsapi_exit(instance);
    std::fflush(nullptr);
    ::_exit((code >= 0 || code == gs_error_Quit) && closed >= 0 ? 0 : 1);
}

// A job at work: its client's connection, the child that runs it, and the
// child as a descriptor that becomes readable when it ends (-1 where the
// kernel has none: then the child is polled).
struct RunningJob {
    int connection = -1;
    pid_t child = -1;
    int process = -1;
};

// The child's exit status as the job's answer.
std::int32_t StatusOf(int waitStatus)
{
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

void FinishJob(RunningJob &job, std::int32_t status)
{
    SendAll(job.connection, &status, sizeof status);
    ::close(job.connection);
    if (job.process >= 0)
        ::close(job.process);
}

// A stalled client must not hold the server: each read of its request waits this long at most.
constexpr timeval RequestTimeLimit{5, 0};

// Listens on the socket; -1 when it cannot.
int Listen(const char *socketPath)
{
    bool fits = false;
    const sockaddr_un address = SocketAddress(socketPath, fits);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(socketPath);
    if (!fits || listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        std::perror("pelvorin-gsfork: cannot listen");
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    return listener;
}

void Refuse(int connection)
{
    const std::int32_t refused = NotServed;
    SendAll(connection, &refused, sizeof refused);
    ::close(connection);
}

class Server {
public:
    explicit Server(int listener) : m_listener(listener) {}

    // Several jobs may run at once (a document's page workers); each ends on
    // its own, and one whose client goes away (stopped by its time limit or by
    // the program) is ended with it.
    int run()
    {
        for (;;) {
            std::vector<pollfd> watched = watchList();
            const bool pollChildren = std::any_of(m_jobs.begin(), m_jobs.end(),
                                                  [](const RunningJob &job) { return job.process < 0; });
            if (::poll(watched.data(), watched.size(), pollChildren ? 20 : -1) < 0 && errno != EINTR)
                return 1;
            endFinishedJobs(watched);
            if (watched[0].revents & POLLIN)
                startNextJob();
        }
    }

private:
    // The listener first, then each job's connection and child.
    std::vector<pollfd> watchList() const
    {
        std::vector<pollfd> watched{{m_listener, POLLIN, 0}};
        for (const RunningJob &job : m_jobs) {
            watched.push_back({job.connection, POLLIN | POLLRDHUP, 0});
            watched.push_back({job.process, POLLIN, 0});
        }
        return watched;
    }

    // Answers the jobs whose child has ended, and ends those whose client has gone.
    void endFinishedJobs(const std::vector<pollfd> &watched)
    {
        std::vector<RunningJob> running;
        for (std::size_t i = 0; i < m_jobs.size(); ++i) {
            RunningJob &job = m_jobs[i];
            int waitStatus = 0;
            if (watched[1 + 2 * i].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
                ::kill(job.child, SIGKILL);
                while (::waitpid(job.child, &waitStatus, 0) < 0 && errno == EINTR) {
                }
                FinishJob(job, 128 + SIGKILL);
            } else if (::waitpid(job.child, &waitStatus, WNOHANG) == job.child) {
                FinishJob(job, StatusOf(waitStatus));
            } else {
                running.push_back(job);
            }
        }
        m_jobs = std::move(running);
    }

    // Takes one job from the listener and forks the child that runs it.
    void startNextJob()
    {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &RequestTimeLimit, sizeof RequestTimeLimit);
        Request request;
        if (!ReadRequest(connection, request)) {
            CloseRequest(request);
            Refuse(connection);
            return;
        }
        // A page worker's part keeps its page list to itself: the warm
        // interpreter serves whole documents only.
        if (!HasPageList(request.parts) && !m_interpreter.ready() && !m_interpreterBroken)
            m_interpreterBroken = !m_interpreter.start(request.parts);
        const bool warm = m_interpreter.serves(request.parts);
        std::fflush(nullptr);
        const pid_t server = ::getpid();
        const pid_t child = ::fork();
        if (child == 0)
            runChild(server, connection, request, warm);
        // The child holds the job's folder and pipe now; the client's pipe
        // ends when the child does.
        CloseRequest(request);
        if (child < 0) {
            Refuse(connection);
            return;
        }
        m_jobs.push_back({connection, child, int(::syscall(SYS_pidfd_open, child, 0))});
    }

    [[noreturn]] void runChild(pid_t server, int connection, const Request &request, bool warm)
    {
        ::close(m_listener);
        for (const RunningJob &other : m_jobs) {
            ::close(other.connection);
            if (other.process >= 0)
                ::close(other.process);
        }
        ::close(connection);
        // A server that died before this line sent no signal: end here instead.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != server)
            ::_exit(NotServed);
        EnterJob(request);
        if (warm)
            m_interpreter.runJobAndExit();
        RunFreshAndExit(request.parts);
    }

    int m_listener;
    Interpreter m_interpreter;
    bool m_interpreterBroken = false;
    std::vector<RunningJob> m_jobs;
};

int Serve(const char *socketPath)
{
    // Ended with the program that started it, even by SIGKILL.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::umask(077);
    const int listener = Listen(socketPath);
    return listener < 0 ? 1 : Server(listener).run();
}

// Whether the server can work on this machine: Ghostscript's library loads
// (or this program would not have started) and draws a test page. 0 when it does.
int Check()
{
    void *instance = nullptr;
    if (gsapi_new_instance(&instance, nullptr) < 0)
        return 1;
    const char *arguments[] = {"pelvorin-gsfork", "-q",        "-dSAFER",
                               "-dBATCH",         "-dNOPAUSE", "-sDEVICE=nullpage"};
    char **pointers = const_cast<char **>(arguments);
    int exitCode = 0;
    int code = gsapi_init_with_args(instance, int(std::size(arguments)), pointers);
    if (code >= 0)
        code = gsapi_run_string(instance,
                                "/Helvetica findfont 12 scalefont setfont 72 72 moveto (test) show showpage",
                                0, &exitCode);
    const int closed = gsapi_exit(instance);
    gsapi_delete_instance(instance);
    return code >= 0 && closed >= 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "serve") == 0)
        return Serve(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "check") == 0)
        return Check();
    std::fprintf(stderr, "usage: pelvorin-gsfork serve SOCKET | check\n");
    return 2;
}
