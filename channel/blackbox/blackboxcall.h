#pragma once

#include "qoltpacket.h"

#include <cstdint>

namespace Blackbox {

inline constexpr std::size_t RequestSize = 1008;
inline constexpr std::size_t ReplySize = 592;
/// Of feeder, class and file names.
inline constexpr std::size_t NameSize = 32;

enum class Group : std::uint32_t { Files = 1, Feeders = 2 };

/// One request to the health log, with its reply.
struct Call
{
    /// `function` names the caller in the debug log.
    Call(const char* function, Group group, std::uint32_t operation);

    /// True when a reply arrived that reaches at least to the end of the word at `lastWordOffset`.
    bool Execute(std::size_t lastWordOffset = QOLT::StatusOffset);
    /// Executes, and returns the reply's word at `offset`, or BlackboxFailure.
    int ExecuteForWord(std::size_t offset);
    /// Executes, and returns the processor's result, or BlackboxFailure.
    int ExecuteForResult();

    int Word(std::size_t offset) const { return static_cast<std::int32_t>(reply.U32(offset)); }
    int Result() const { return Word(QOLT::StatusOffset); }

    const char* function;
    QOLT::PacketBuffer<RequestSize> request;
    QOLT::PacketBuffer<ReplySize> reply;
};

/// Logs the refusal and returns BlackboxFailure.
int RefuseParameter(const char* function);

} // namespace Blackbox
