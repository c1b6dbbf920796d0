// The protocol between the fork server (pelvorin-gsfork) and its client
// (pelvorin-gsjob): a job is a 4-byte size that carries two descriptors (the
// job's folder and the write end of a pipe for Ghostscript's messages), then
// the request itself; the answer is the job's 4-byte exit status.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

namespace gsfork {

// The client could not hand its job over (or the server refused it).
inline constexpr int NotServed = 125;
inline constexpr std::size_t MaxRequest = 64 * 1024;

// A job as the client sends it: NUL-separated, the output name first, then
// Ghostscript's arguments; the folder and standard error travel as descriptors.
// Written into the caller's buffer (the client links no C++ runtime); 0 when
// it does not fit.
inline std::size_t JoinRequest(int count, char **arguments, char *buffer, std::size_t capacity)
{
    std::size_t used = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t length = std::strlen(arguments[i]) + 1; // with its NUL
        if (length > capacity - used)
            return 0;
        std::memcpy(buffer + used, arguments[i], length);
        used += length;
    }
    return used;
}

inline std::vector<std::string> SplitRequest(const std::string &request)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < request.size()) {
        const std::size_t end = request.find('\0', start);
        if (end == std::string::npos)
            break;
        parts.push_back(request.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

inline bool SendAll(int socket, const void *data, std::size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// Sends a request's 4-byte size with up to two descriptors riding on it (a
// job's folder and its messages' pipe).
inline bool SendSizeWithDescriptors(int socket, std::uint32_t size, const int *descriptors, std::size_t count)
{
    if (count == 0 || count > 2)
        return false;
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec vector{&size, sizeof size};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(header), descriptors, count * sizeof(int));
    return ::sendmsg(socket, &message, MSG_NOSIGNAL) == ssize_t(sizeof size);
}

inline bool ReceiveAll(int socket, void *data, std::size_t size)
{
    char *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = ::recv(socket, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= std::size_t(got);
    }
    return true;
}

inline sockaddr_un SocketAddress(const char *path, bool &fits)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    fits = std::strlen(path) < sizeof address.sun_path;
    if (fits)
        std::strcpy(address.sun_path, path);
    return address;
}

} // namespace gsfork
