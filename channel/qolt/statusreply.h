#pragma once

// The reply to the status command, which both the security module and the command layer read.

#include "qoltpacket.h"

namespace QOLT::StatusReply {

inline constexpr std::size_t Size = 100;

inline constexpr std::size_t MinorVersionOffset = 16;
inline constexpr std::size_t MajorVersionOffset = 17;
inline constexpr std::size_t DateOffset = 18;
inline constexpr std::size_t TypeOffset = 68;
inline constexpr std::size_t GenerationOffset = 71;
inline constexpr std::size_t SecurityStateOffset = 72;
inline constexpr std::size_t MinLength = SecurityStateOffset + 1;

/// The highest state that needs no login, and that of processors too old to report one.
inline constexpr int OpenSecurityState = 3;
inline constexpr int FirstSecureGeneration = 5;

/// The first three generations are told by their type; later ones name themselves.
inline int Generation(const PACKET& reply)
{
    constexpr int SecondGenerationType = 4;
    constexpr int ThirdGenerationType = 5;
    const int type = reply.U8(TypeOffset);
    if (type < SecondGenerationType)
        return 1;
    if (type == SecondGenerationType)
        return 2;
    const int generation = reply.U8(GenerationOffset);
    return type == ThirdGenerationType || generation == 0 ? 3 : generation;
}

inline std::uint32_t PackedFirmwareVersion(const PACKET& reply)
{
    return static_cast<std::uint32_t>(Generation(reply)) << 24 | reply.U8(MajorVersionOffset) << 16
           | reply.U8(MinorVersionOffset) << 8;
}

inline int SecurityState(const PACKET& reply)
{
    return Generation(reply) >= FirstSecureGeneration ? reply.U8(SecurityStateOffset) : OpenSecurityState;
}

} // namespace QOLT::StatusReply
