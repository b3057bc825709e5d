#pragma once

// What the channel layer needs of channel security. It calls these hooks with the channel's lock held;
// the results are the error numbers of qolt.h.

#include "mbedcontext.h"
#include "qoltpacket.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace QOLT {
struct ChannelState;
}

namespace QOLTSEC {

inline constexpr std::size_t SessionKeyBits = 256;
inline constexpr std::size_t IvSize = 12;
inline constexpr std::size_t TagSize = 16;

/// An IV, whose last four bytes count the packets, and four bytes that are not used.
using NonceBlock = std::array<std::uint8_t, 16>;

struct SecurityContext
{
    /// Begins with the AES-256-GCM key of both directions.
    std::array<std::uint8_t, 64> keyMaterial;
    NonceBlock hostNonce;
    NonceBlock processorNonce;
    /// Zeros while the channel is not logged in.
    std::array<std::uint8_t, 32> sessionToken;
};

/// All that a secured channel needs for a packet, so that none costs an allocation or a key schedule.
struct ChannelSecurity
{
    using Buffer = std::array<std::uint8_t, QOLT::MaxPacketSize>;

    SecurityContext context{};
    mbed::Gcm cipher;
    Buffer receiveBuffer{};
    Buffer sendBuffer{};
    /// Takes an opened packet that is longer than the caller's buffer.
    Buffer auxiliaryBuffer{};
};

} // namespace QOLTSEC

extern "C" {

void QoltSec_Initialize();
void QoltSec_Terminate();

std::size_t QoltSec_GetContextSize();
int QoltSec_CreateChannel(QOLT::ChannelState& channel);
void QoltSec_CloseChannel(QOLT::ChannelState& channel);

/// EOPNOTSUPP: the channel is to run in the clear.
int QoltSec_NegotiateEncryption(QOLT::ChannelState& channel);
/// EOPNOTSUPP: the channel is to run without a login.
int QoltSec_Authenticate(QOLT::ChannelState& channel);

/// Decided by service and command alone, in both directions.
bool QoltSec_ShouldEncryptPacket(const void* packet);
/// `*protectedPacket` points into the channel's send buffer.
int QoltSec_PrepareSendPacket(QOLT::ChannelState& channel, const void* packet, std::size_t length,
                              const void** protectedPacket, std::size_t* protectedLength);
/// `received` holds at least a header. `*length` is the capacity of `packet`, and then its filled length.
int QoltSec_ProcessRecvPacket(QOLT::ChannelState& channel, const std::uint8_t* received,
                              std::size_t receivedLength, std::uint8_t* packet, std::size_t* length);
}
