#pragma once

// How simctl talks to the processor. Each side sends one message, a list of byte strings, and then
// closes its direction: simctl its working directory and arguments, the processor the text for
// standard output and the text of an error, which is empty on success.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace wexosim::protocol {

inline constexpr char SocketPath[] = "/sim/run/control";

using Message = std::vector<std::string>;

inline std::string readToEnd(int fd)
{
    std::string bytes;
    char block[BUFSIZ];
    for (ssize_t count; (count = read(fd, block, sizeof block)) > 0;)
        bytes.append(block, count);
    return bytes;
}

/// A peer that has gone away is not an error: it has nobody left to tell.
inline void sendMessage(int fd, const Message& message)
{
    std::string bytes;
    for (const std::string& part : message)
        bytes += std::to_string(part.size()) + ':' + part;
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
}

inline Message receiveMessage(int fd)
{
    const std::string bytes = readToEnd(fd);
    Message message;
    for (size_t at = 0; at < bytes.size();) {
        const size_t colon = bytes.find(':', at);
        const size_t length = std::stoul(bytes.substr(at, colon - at));
        if (colon == std::string::npos || length >= bytes.size() - colon)
            throw std::runtime_error("the message is cut short");
        message.push_back(bytes.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    return message;
}

} // namespace wexosim::protocol
