#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace wexosim {

/// Owns a file descriptor.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor();

    int get() const { return m_fd; }

private:
    int m_fd;
};

/// A local socket of that type, ready for its peers, that replaces whatever had the name.
Descriptor listenAt(const std::string& path, int type);

/// The one thread of the simulation: whatever it serves, it serves in turn, so nothing needs a lock.
class EventLoop
{
public:
    using Handler = std::function<void(int fd)>;

    EventLoop();

    /// Takes the descriptor over, and calls the handler whenever it is readable or hung up.
    int watch(Descriptor descriptor, Handler handler);

    /// Closes a watched descriptor. A handler may do that to its own.
    void close(int fd);

    [[noreturn]] void run();

private:
    struct Watch
    {
        Descriptor descriptor;
        Handler handler;
    };

    Descriptor m_epoll;
    std::map<int, Watch> m_watches;
};

} // namespace wexosim
