#pragma once

#include "crypto.h"
#include "packet.h"
#include "security.h"

namespace wexosim {

/// The processor's half of one channel's key agreement, packet protection and login.
class ChannelSecurity
{
public:
    explicit ChannelSecurity(Security& security) : m_security(security) {}

    Packet offerCertificate(const Packet& request);
    Packet agreeOnKey(const Packet& request);
    Packet logIn(const Packet& request);

    /// The request in the clear, without token and tag. Refuses one that is not protected as it must be.
    Packet open(const Packet& received);
    Packet protect(const Packet& reply);

    bool isLoggedIn() const { return m_token != NoToken; }

    /// The largest reply that still fits a packet once it is protected.
    size_t replyRoom() const;

private:
    static constexpr size_t TokenSize = 32;
    inline static const std::string NoToken = std::string(TokenSize, '\0');

    struct Ciphers
    {
        crypto::PacketCipher fromHost;
        crypto::PacketCipher toHost;
    };

    Security& m_security;
    std::optional<crypto::EcdhKey> m_ecdhKey;
    std::optional<Ciphers> m_ciphers;
    std::string m_token = NoToken;
};

} // namespace wexosim
