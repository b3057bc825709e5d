#pragma once

// What the files of the security module share. The module's state is not locked: the library's users
// register credentials and prepare channels from one thread at a time.

#include "mbedcontext.h"
#include "qolt.h"
#include "qoltcredentials.h"
#include "qoltpacket.h"
#include "statusreply.h"

#include <memory>

namespace QOLTSEC {

inline constexpr int StatusTimeoutMs = 30000;

namespace Sequence {
enum : std::uint16_t {
    Status = 0xFF01,
    CredentialCheck = 0xFF02,
    Certificate = 0xFF03,
    KeyAgreement = 0xFF04,
    Login = 0xFF05,
};
}

struct ProcessorStatus
{
    int generation = 0; ///< 0 while not determined
    std::uint32_t packedFirmwareVersion = 0;
    int securityState = 0;

    bool HasSecurity() const { return generation >= QOLT::StatusReply::FirstSecureGeneration; }
    bool PredatesSecurity() const { return generation != 0 && !HasSecurity(); }
};

struct Module
{
    mbed::Entropy entropy;
    mbed::RandomGenerator random;
    bool randomIsSeeded = false;
    bool disabled = false;
    ProcessorStatus status;
    std::uint32_t privileges = 0;
    CREDENTIALS credentials;
};

Module& TheModule();

/// Refreshes the module's status, on a channel of its own when `channel` is null.
int UpdateStatus(HCHANNEL channel);

/// Exchanges a request of this module and checks the reply: ENOEXEC for a failed command, EPROTO for a
/// successful one shorter than `minLength`. `name` is for the debug log.
int Transact(const char* name, HCHANNEL channel, const QOLT::PACKET& request, QOLT::PACKET& reply,
             std::size_t minLength, int timeoutMs = 0);

struct CredentialTextFree
{
    void operator()(char* text) const { FreeCredentialDataBuffer(text); }
};

/// A result of EncodeCredentialData or DecodeCredentialData.
using CredentialText = std::unique_ptr<char, CredentialTextFree>;

} // namespace QOLTSEC
