#pragma once

#include "channelsecurity.h"

namespace wexosim {

struct Processor;

/// One open channel device, seen from the processor: every request gets exactly one reply.
class Channel
{
public:
    explicit Channel(Processor& processor);

    /// The packet must hold at least a header.
    Packet answer(const Packet& received);

private:
    Packet execute(const Packet& request);
    static Packet damaged(const Packet& reply);
    /// The strikes of a step that secures the channel, counted under `method`.
    void securityStrikes(const char* method);

    Packet reportStatus(const Packet& request);
    Packet echoPing(const Packet& request);
    Packet offerCertificate(const Packet& request) { return m_security.offerCertificate(request); }
    Packet agreeOnKey(const Packet& request) { return m_security.agreeOnKey(request); }
    Packet logIn(const Packet& request) { return m_security.logIn(request); }
    Packet reportInformation(const Packet& request);
    Packet reportPassString(const Packet& request);
    Packet sendRepositoryChunk(const Packet& request);
    Packet useBlobStore(const Packet& request);

    Processor& m_processor;
    ChannelSecurity m_security;
};

} // namespace wexosim
