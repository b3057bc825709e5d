#include "eventloop.h"

#include <cerrno>
#include <cstdio>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace wexosim {
namespace {

int checked(int result, const std::string& what)
{
    if (result < 0)
        throw std::system_error(errno, std::generic_category(), what);
    return result;
}

} // namespace

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Descriptor listenAt(const std::string& path, int type)
{
    // Renaming it into place leaves no moment in which a device seems to be missing.
    const std::string draft = path + ".new";
    sockaddr_un address{AF_UNIX, {}};
    draft.copy(address.sun_path, sizeof address.sun_path - 1);

    Descriptor listener(checked(socket(AF_UNIX, type | SOCK_CLOEXEC, 0), path));
    checked(bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), path);
    if (type != SOCK_DGRAM)
        checked(listen(listener.get(), SOMAXCONN), path);
    checked(std::rename(draft.c_str(), path.c_str()), path);
    return listener;
}

EventLoop::EventLoop() : m_epoll(checked(epoll_create1(EPOLL_CLOEXEC), "epoll_create1")) {}

int EventLoop::watch(Descriptor descriptor, Handler handler)
{
    const int fd = descriptor.get();
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    checked(epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &event), "epoll_ctl");
    m_watches.emplace(fd, Watch{std::move(descriptor), std::move(handler)});
    return fd;
}

void EventLoop::close(int fd)
{
    epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, fd, nullptr);
    m_watches.erase(fd);
}

void EventLoop::run()
{
    // One event at a time, because a handler may close descriptors that have events waiting.
    for (epoll_event event{};;) {
        checked(TEMP_FAILURE_RETRY(epoll_wait(m_epoll.get(), &event, 1, -1)), "epoll_wait");
        const int fd = event.data.fd;
        const Handler handler = m_watches.at(fd).handler;
        handler(fd);
    }
}

} // namespace wexosim
