#pragma once

// The host channel devices of the management processor's driver. This layer moves whole packets and
// knows nothing of their contents. The caller serialises the use of one handle.

#include <cstddef>
#include <cstdint>

enum GorvCiStatus : int {
    GorvCiSuccess = 0,
    GorvCiNoDevice = 1,
    GorvCiOutOfMemory = 3,
    GorvCiAllInUse = 12,
    GorvCiBusy = 20,
    GorvCiNothingToRead = 21,
    GorvCiAccessDenied = 24,
    GorvCiNotImplemented = 31,
    GorvCiIoError = 38,
    GorvCiInvalidParameter = 39,
};

inline constexpr std::size_t GorvCiMinPacketSize = 8;
inline constexpr std::size_t GorvCiMaxPacketSize = 4096;

struct GorvCi;

extern "C" {

/// Counts the devices. Calls nest, and each needs a GorvCiTerminate whatever its result.
int GorvCiInitialize(void* reserved);
/// Leaves open handles open.
void GorvCiTerminate();

/// Opens a free device exclusively; `*handle` is null on failure. The driver takes no queue depths or
/// priorities, so those arguments have no effect.
int GorvCiCreate(std::uint32_t reserved, GorvCi** handle, std::uint64_t sendCount, std::uint64_t sendSize,
                 std::uint64_t recvCount, std::uint64_t recvSize, std::uint32_t priority);
/// Always GorvCiNotImplemented.
int GorvCiOpen(std::uint32_t reserved, GorvCi** handle);
int GorvCiClose(GorvCi* handle);

/// Both return the number of bytes moved, 0 on failure. A null time-out does not wait.
std::size_t GorvCiSend(GorvCi* handle, const void* packet, std::size_t length, int* status);
std::size_t GorvCiRecv(GorvCi* handle, void* buffer, std::size_t length, int* status,
                       const std::uint32_t* timeoutMs);

/// The index of the open device, -1 for an invalid handle. `status` may be null.
int GorvCiGetChannelNumber(GorvCi* handle, int* status);
}
