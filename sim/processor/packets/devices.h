#pragma once

#include <set>

namespace wexosim {

class Channel;
struct Interruption;
struct Processor;

/// The host's channel devices: listening sockets, to which the preloaded library connects.
class Devices
{
public:
    explicit Devices(Processor& processor) : m_processor(processor) {}

    void listen();

    /// The devices stay, but opening one fails until listen() is called again.
    void stopListening();

    void dropChannels();

    /// Each of the next `count` opens succeeds, and its channel is closed at once.
    void refuseOpens(int count) { m_opensToRefuse = count; }
    /// From now on every packet is read and none answered, as by a processor that hangs.
    void fallSilent() { m_isSilent = true; }
    /// Opens since the processor started, refused ones included.
    int opens() const { return m_opens; }

    /// Carries out a strike that interrupts the handling of a packet.
    void interrupt(const Interruption& interruption, int fd);

private:
    void openChannel(int listener);
    void serve(int fd, Channel& channel);

    Processor& m_processor;
    std::set<int> m_listeners;
    std::set<int> m_channels;
    int m_opensToRefuse = 0;
    bool m_isSilent = false;
    int m_opens = 0;
};

} // namespace wexosim
