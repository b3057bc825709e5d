// Protecting and opening packets. The header travels in the clear and is not authenticated: that is the
// format which the processor speaks.

#include "bytes.h"
#include "channelstate.h"
#include "debuglog.h"

#include <algorithm>

using namespace QOLT;
using namespace QOLTSEC;
using namespace zqvsrv;

namespace {

// The top bit is ignored in the comparison: 0x8002 is looked up as 0x0002. The test thus gives the
// same answer for a command with or without that bit.
constexpr std::uint16_t CommandMask = 0x7FFF;
// The certificate and the key agreement have to pass before there is a key to protect them with.
constexpr std::uint16_t ClearCommands[] = {Command::Status, Command::Certificate, Command::KeyAgreement,
                                           Command::Ping};
// The nonce's bytes 8 to 11 hold the counter that sets one packet of a direction apart from the
// next.
constexpr std::size_t CounterOffset = 8;

using Tag = std::array<std::uint8_t, TagSize>;

/// Runs GCM over a payload, and moves the nonce on to the next packet whatever the outcome.
bool Crypt(ChannelSecurity& security, int direction, NonceBlock& nonce, const std::uint8_t* input,
           std::uint8_t* output, std::size_t length, std::uint8_t* tag)
{
    // When decrypting, this call computes the tag but does not compare it, so Open has to.
    const int error =
        mbedtls_gcm_crypt_and_tag(security.cipher.get(), direction, length, nonce.data(), IvSize,
                                  /*add=*/nullptr, 0, input, output, TagSize, tag);
    // The other side counts each packet too. Skipping the step after a failure would leave the
    // nonces out of step, and every later packet would fail its tag.
    StoreU32(&nonce[CounterOffset], LoadU32(&nonce[CounterOffset]) + 1);
    return error == 0;
}

// The loop has no early exit, so the time taken doesn't reveal how many leading bytes matched. A
// difference in one byte, such as 0x41 against 0x40, sets a bit that stays set.
bool EqualInConstantTime(const Tag& computed, const std::uint8_t* received)
{
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < computed.size(); ++i)
        difference = difference | (computed[i] ^ received[i]);
    return difference == 0;
}

void LogTagMismatch(const std::uint8_t* received, const Tag& computed)
{
    DEBUG_ERROR("QoltSec_ProcessRecvPacket: GCM tag mismatch");
    // Checked first because the hex dumps don't pass through the log macros.
    if (!_DebugPrintEnabled(DebugDetail))
        return;
    DEBUG_DETAIL("QoltSec_ProcessRecvPacket: Received tag...");
    _DebugPrintHexDump(received, TagSize);
    DEBUG_DETAIL("QoltSec_ProcessRecvPacket: Computed tag...");
    _DebugPrintHexDump(computed.data(), TagSize);
}

/// `packet` has room for the received packet without its tag.
int Open(ChannelSecurity& security, const std::uint8_t* received, std::uint8_t* packet)
{
    // The caller has made sure that the length covers at least a header and a tag; otherwise the
    // subtractions here would wrap around. The written header gives the length without the tag, as
    // the packet's reader expects.
    QOLTHDR header = QOLTHDR::Read(received);
    header.length -= TagSize;
    header.Write(packet);

    const std::size_t payloadLength = header.length - HeaderSize;
    const std::uint8_t* receivedTag = received + header.length;
    Tag tag{};
    if (Crypt(security, MBEDTLS_GCM_DECRYPT, security.context.processorNonce, received + HeaderSize,
              packet + HeaderSize, payloadLength, tag.data())
        && EqualInConstantTime(tag, receivedTag))
        return 0;

    // Decryption has written its output before the tag could be compared, so the payload is
    // cleared and no unauthenticated data gets through.
    std::memset(packet + HeaderSize, 0, payloadLength);
    LogTagMismatch(receivedTag, tag);
    return EACCES;
}

// The length holds the room in the packet on entry and the bytes copied on return. A longer source
// is cut off without an error.
void CopyWhatFits(const std::uint8_t* source, std::size_t sourceLength, std::uint8_t* packet,
                  std::size_t* length)
{
    *length = std::min(*length, sourceLength);
    std::memcpy(packet, source, *length);
}

} // namespace

bool QoltSec_ShouldEncryptPacket(const void* packet)
{
    const QOLTHDR header = QOLTHDR::Read(packet);
    return header.service == ServiceProcessor
           && std::count(std::begin(ClearCommands), std::end(ClearCommands), header.command & CommandMask)
                  == 0;
}

int QoltSec_PrepareSendPacket(ChannelState& channel, const void* packet, std::size_t length,
                              const void** protectedPacket, std::size_t* protectedLength)
{
    ChannelSecurity& security = *channel.security;
    const auto& token = security.context.sessionToken;
    // The buffer holds the header, the payload, the token and the tag, in this order. The token is
    // encrypted with the payload.
    const std::size_t tagOffset = length + token.size();
    *protectedLength = 0;
    // Checked before anything is copied, and before the nonce is used, so an oversized packet
    // leaves the session as it was.
    if (tagOffset + TagSize > MaxPacketSize) {
        DEBUG_ERROR("QoltSec_PrepareSendPacket: Packet is too large");
        return EINVAL;
    }

    std::uint8_t* const buffer = security.sendBuffer.data();
    std::memcpy(buffer, packet, length);
    std::memcpy(buffer + length, token.data(), token.size());
    // Overwrites what an earlier, longer packet left behind this one.
    std::memset(buffer + tagOffset, WipePattern, MaxPacketSize - tagOffset);

    QOLTHDR header = QOLTHDR::Read(buffer);
    // The header must announce the token and the tag, since the receiver finds the tag by the
    // length.
    header.length += token.size() + TagSize;
    header.flags |= FlagProtected;
    header.Write(buffer);

    // Encrypts in place. The result points into the channel's own buffer, so it is valid only
    // until the next packet is prepared.
    if (!Crypt(security, MBEDTLS_GCM_ENCRYPT, security.context.hostNonce, buffer + HeaderSize,
               buffer + HeaderSize, tagOffset - HeaderSize, buffer + tagOffset))
        return EIO;
    *protectedPacket = buffer;
    *protectedLength = tagOffset + TagSize;
    return 0;
}

int QoltSec_ProcessRecvPacket(ChannelState& channel, const std::uint8_t* received, std::size_t receivedLength,
                              std::uint8_t* packet, std::size_t* length)
{
    if (!QoltSec_ShouldEncryptPacket(received)) {
        CopyWhatFits(received, receivedLength, packet, length);
        return 0;
    }

    const unsigned claimedLength = QOLTHDR::Read(received).length;
    // The lower bound keeps Open's subtractions from wrapping, and the upper one keeps it inside
    // the received bytes. Such a packet is dropped without moving the counter.
    if (claimedLength < HeaderSize + TagSize || claimedLength > receivedLength) {
        DEBUG_ERROR("QoltSec_ProcessRecvPacket: Incomplete packet (Recv=%04X, PktLen=%04X)",
                    static_cast<unsigned>(receivedLength), claimedLength);
        return EPROTO;
    }

    ChannelSecurity& security = *channel.security;
    const std::size_t openedLength = claimedLength - TagSize;
    // When the caller has room, the packet is opened directly into its buffer and no second copy
    // is made.
    if (openedLength <= *length) {
        *length = openedLength;
        return Open(security, received, packet);
    }
    // Even a packet that the caller has no room for is opened, or the two counters would drift apart.
    const int status = Open(security, received, security.auxiliaryBuffer.data());
    // After a tag mismatch the payload copied here is already zeroed, and the status tells the
    // caller so.
    CopyWhatFits(security.auxiliaryBuffer.data(), openedLength, packet, length);
    return status;
}
