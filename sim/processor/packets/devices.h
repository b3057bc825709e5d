#pragma once

#include <set>

namespace wexosim {

class Channel;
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

private:
    void openChannel(int listener);
    void serve(int fd, Channel& channel);

    Processor& m_processor;
    std::set<int> m_listeners;
    std::set<int> m_channels;
};

} // namespace wexosim
