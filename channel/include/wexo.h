#pragma once

// Questions to the management processor, and the download from its component repository.
//
// Every function takes a null channel, and then opens one of its own for the call; nothing needs to be
// initialised for that. Such a channel logs in with the registered credentials (qoltcredentials.h), which
// exist only while someone else, a redfish::Client for one, keeps the module initialised.

#include "vorb.h"

#include <cstdint>
#include <string>

namespace zqvsrv {

struct FwVersion
{
    int generation = 0;
    int major = 0;
    int minor = 0;
    int year = 0;
    int month = 0;
    int day = 0;
};

} // namespace zqvsrv

namespace Wexo {

/// Fills each output that is not null.
bool GetFirmwareVersion(QOLT::Channel* channel, int* major, int* minor, int* generation, VORB::DATE* date);
bool GetFirmwareVersion(QOLT::Channel* channel, zqvsrv::FwVersion* version);
/// generation << 24 | major << 16 | minor << 8; 0 on failure.
std::uint32_t GetPackedFirmwareVersion(QOLT::Channel* channel);
/// Asked once a process; 0 on failure.
int GetGeneration(QOLT::Channel* channel);
/// 3 needs no login, higher states do; 0 on failure. The question itself needs a channel that opens.
int GetSecurityState(QOLT::Channel* channel);
/// Both are empty on failure.
std::string GetFirmwareVersionString(QOLT::Channel* channel);
std::string GetPassString(QOLT::Channel* channel);

/// Copies a file of the component repository to `localPath`: 0 when all of it was written, else 1. After
/// a failure the local file holds what had arrived; it is not touched when nothing had. A given channel's
/// LastStatus then tells why: that of the exchange that failed, or 0 when the processor answered.
int GetFileFromRepo(QOLT::Channel* channel, const char* fileName, const char* localPath);

/// The result of a transfer that delivered another size than the one given.
constexpr int WrongSize = 2;
/// The result of a transfer that a damaged protected reply ended, whose status (EACCES or EPROTO) then says
/// nothing of whether the channel can be secured.
constexpr int DamagedReply = 3;

/// The same for a file whose size is known: WrongSize when the repository ends it short of that size, or
/// goes on past it, where the transfer stops without writing the excess; DamagedReply as above.
int GetFileFromRepo(QOLT::Channel* channel, const char* fileName, const char* localPath,
                    std::uint64_t expectedSize);

/// Writes the reason of a failed command to the debug log.
void ReportFailure(const char* operation, const VORB::COMMAND& command);

} // namespace Wexo
