#include "devices.h"

#include "channel.h"
#include "processor.h"
#include "strikes.h"

#include <csignal>
#include <sys/socket.h>

namespace wexosim {
namespace {

constexpr char DevicePrefix[] = "/vmfs/devices/char/vmkdriver/zqvwexo-d0ccb";
constexpr int DeviceCount = 24;
/// A message shorter than every packet, which the preloaded library takes in before the host sees it.
constexpr char ChannelReady = 1;

void killPeer(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0)
        kill(peer.pid, SIGKILL);
}

} // namespace

void Devices::listen()
{
    m_isSilent = false;
    m_opensToRefuse = 0;
    if (!m_listeners.empty())
        return;
    for (int index = 0; index < DeviceCount; ++index) {
        Descriptor listener = listenAt(DevicePrefix + std::to_string(index), SOCK_SEQPACKET);
        m_listeners.insert(m_processor.loop.watch(std::move(listener), [this](int fd) { openChannel(fd); }));
    }
}

void Devices::stopListening()
{
    for (const int fd : std::exchange(m_listeners, {}))
        m_processor.loop.close(fd);
}

void Devices::dropChannels()
{
    for (const int fd : std::exchange(m_channels, {}))
        m_processor.loop.close(fd);
}

void Devices::openChannel(int listener)
{
    Descriptor connection(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0)
        return;
    ++m_opens;
    if (m_opensToRefuse > 0) {
        --m_opensToRefuse;
        return;
    }
    // Tells the preloaded open that the channel is set up; a refused one is hung up before that open
    // returns, as the driver's is before its poll check.
    send(connection.get(), &ChannelReady, sizeof ChannelReady, MSG_DONTWAIT | MSG_NOSIGNAL);
    const auto channel = std::make_shared<Channel>(m_processor);
    m_channels.insert(
        m_processor.loop.watch(std::move(connection), [this, channel](int fd) { serve(fd, *channel); }));
}

void Devices::serve(int fd, Channel& channel)
{
    char bytes[Packet::MaxSize + 1]; // the extra byte shows a packet that is too long
    const ssize_t size = recv(fd, bytes, sizeof bytes, 0);
    // The host has closed the device, or sent less than the header that a reply would have to echo.
    if (size < static_cast<ssize_t>(Packet::HeaderSize)) {
        m_channels.erase(fd);
        m_processor.loop.close(fd);
        return;
    }
    if (m_isSilent)
        return;
    try {
        // A host that does not read loses replies; it must not stall the other channels.
        const Packet reply = channel.answer(Packet(std::string(bytes, size)));
        send(fd, reply.bytes().data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } catch (const Interruption& interruption) {
        interrupt(interruption, fd);
    }
}

void Devices::interrupt(const Interruption& interruption, int fd)
{
    switch (interruption.kind) {
    case Interruption::KillSender:
        killPeer(fd);
        return;
    case Interruption::LoseReply:
        return;
    case Interruption::StopProcessor:
        stopListening();
        break;
    case Interruption::SilenceProcessor:
        fallSilent();
        return;
    case Interruption::BlinkProcessor:
        refuseOpens(interruption.count);
        break;
    case Interruption::ChangePassword:
        m_processor.security.changePassword();
        break;
    case Interruption::RestartProcessor:
        break;
    }
    m_processor.restart();
}

} // namespace wexosim
