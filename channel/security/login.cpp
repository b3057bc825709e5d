// Logging a channel in, and asking whether the registered credentials are accepted.

#include "bytes.h"
#include "channelstate.h"
#include "debuglog.h"
#include "securitymodule.h"
#include "wexoaway.h"

#include <algorithm>

using namespace QOLT;
using namespace QOLTSEC;

namespace {

namespace LoginRequest {
constexpr std::size_t Size = 268;
constexpr std::size_t OperationOffset = 8;
// The name's field ends at 140, where the password's begins, and that one ends at 268, the size of
// the request.
constexpr std::size_t UserNameOffset = 12;
constexpr std::size_t PasswordOffset = 140;
constexpr std::size_t TextFieldSize = 128;
constexpr std::uint32_t LogIn = 0;
} // namespace LoginRequest

namespace LoginReply {
constexpr std::size_t Size = 56;
constexpr std::size_t PrivilegesOffset = 20;
// From here to the end of the reply there is room for a token of 32 bytes.
constexpr std::size_t TokenOffset = 24;
} // namespace LoginReply

constexpr std::size_t CredentialCheckReplySize = 24;

// Needs a channel whose key has been agreed, because the login is not among the commands that
// QoltSec_ShouldEncryptPacket leaves in the clear.
int LoginOrLogoutWithPassword(ChannelState& channel, std::uint32_t operation, const char* userName,
                              const char* password)
{
    if (!TheModule().status.HasSecurity())
        return EOPNOTSUPP;

    PacketBuffer<LoginRequest::Size> request(Sequence::Login, Command::Login, ServiceProcessor,
                                             FlagProtected);
    PacketBuffer<LoginReply::Size> reply;
    // The request holds the password in plain text and the reply holds the token, so both are
    // wiped on each return.
    const zqvsrv::ScopedWipe wipeRequest(request.Bytes(), LoginRequest::Size, /*pattern=*/0);
    const zqvsrv::ScopedWipe wipeReply(reply.Bytes(), LoginReply::Size);
    request.PutU32(LoginRequest::OperationOffset, operation);
    request.PutText(LoginRequest::UserNameOffset, LoginRequest::TextFieldSize, userName);
    request.PutText(LoginRequest::PasswordOffset, LoginRequest::TextFieldSize, password);
    if (const int status = Transact("Login/Logout", channel.handle, request, reply, LoginReply::Size);
        status != 0)
        return status;

    // The token and the privileges are taken over only after a success. QoltSec_PrepareSendPacket
    // then appends this token to the channel's packets, while the privileges are shared by the
    // whole process.
    auto& token = channel.security->context.sessionToken;
    std::copy_n(reply.Bytes(LoginReply::TokenOffset), token.size(), token.begin());
    TheModule().privileges = reply.U32(LoginReply::PrivilegesOffset);
    return 0;
}

int LoginWithEncodedPassword(ChannelState& channel, const CREDENTIALS& credentials)
{
    // A processor locks an account after a few failed logins, so once it has refused these credentials no
    // channel of the process sends them again until they are registered anew.
    if (QoltWasLoginRefused()) {
        DEBUG_ERROR("QoltSec_Authenticate: The processor has refused these credentials");
        return EACCES;
    }
    const CredentialText userName(DecodeCredentialData(credentials.pszUserName));
    const CredentialText password(DecodeCredentialData(credentials.pszPassword));
    // A text that can't be decoded is never sent, so it is not recorded as a refusal either.
    if (!userName || !password)
        return EACCES;
    const int status =
        LoginOrLogoutWithPassword(channel, LoginRequest::LogIn, userName.get(), password.get());
    // A refusal reaches the caller as EACCES, as does a failed key agreement, and only the first calls
    // for other credentials.
    if (status != ENOEXEC)
        return status;
    // This record is what QoltWasLoginRefused reads, so it stops the other channels of the process
    // as well.
    NoteWexoAway(AwayCause::LoginRefused, /*status=*/0);
    return EACCES;
}

/// Opening the channel logs in; the command then shows whether the processor lets that identity work.
int VerifySecurity()
{
    // A refused login already shows in the channel's last status, and the command is then not
    // sent.
    const Channel channel(ChannelPurposeCredentialCheck);
    if (channel.LastStatus() != 0) {
        DEBUG_ERROR("VerifySecurity: QoltCreate failed (%d)", channel.LastStatus());
        return channel.LastStatus();
    }

    const PacketBuffer<HeaderSize> request(Sequence::CredentialCheck, Command::TobbleInfo);
    PacketBuffer<CredentialCheckReplySize> reply;
    // A reply with nothing but a header is enough, since only the status counts.
    const int status =
        Transact("VerifySecurity", channel.Handle(), request, reply, HeaderSize, StatusTimeoutMs);
    // A failed status from the processor and a refusal on the host's side mean the same to the
    // caller, so both become EACCES.
    if (status == ENOEXEC || status == EACCES) {
        DEBUG_INFO("VerifySecurity: Security is required");
        return EACCES;
    }
    if (status != 0)
        DEBUG_ERROR("VerifySecurity: Transaction failed (%d)", status);
    return status;
}

} // namespace

// Runs after the key agreement and starts from no token and no privileges, so a failed login can't
// leave the previous identity in force.
int QoltSec_Authenticate(ChannelState& channel)
{
    Module& module = TheModule();
    module.privileges = 0;
    channel.security->context.sessionToken = {};

    switch (module.credentials.Type) {
    // This type and the next two succeed without sending anything. The token stays cleared and the
    // privileges stay 0.
    case CredentialsDefault:
        DEBUG_INFO("QoltSec_Authenticate: CredentialType = Default");
        return 0;
    case CredentialsNone:
        DEBUG_INFO("QoltSec_Authenticate: CredentialType = None");
        return 0;
    case CredentialsSystemService:
        DEBUG_INFO("QoltSec_Authenticate: CredentialType = System service");
        return 0;
    case CredentialsEncoded:
        DEBUG_INFO("QoltSec_Authenticate: CredentialType = User name and password");
        return LoginWithEncodedPassword(channel, module.credentials);
    case CredentialsCertificate:
        DEBUG_ERROR("QoltSec_Authenticate: Certificate credentials aren't supported");
        return EOPNOTSUPP;
    case CredentialsSmartCard:
        DEBUG_ERROR("QoltSec_Authenticate: Smart Card credentials aren't supported");
        return EOPNOTSUPP;
    // Plain credentials would land here too, but RegisterPassword stores them as encoded.
    default:
        DEBUG_ERROR("QoltSec_Authenticate: Invaluid CredentialType");
        return EACCES;
    }
}

// Returns 0 when the credentials work, EACCES when they are refused, and other codes when the
// question could not be settled.
int QoltVerifyCredentials()
{
    if (TheModule().disabled)
        return EOPNOTSUPP;
    // Without security support there is nothing to check, and the credentials count as accepted.
    if (QoltIsSecuritySupported() == 0)
        return 0;

    DEBUG_INFO("QoltVerifyCredentials: Checking credentials");
    const int status = VerifySecurity();
    if (status == 0)
        DEBUG_INFO("QoltVerifyCredentials: Credentials are valid");
    else if (status == EACCES)
        DEBUG_ERROR("QoltVerifyCredentials: Credentials ARE NOT valid");
    else
        DEBUG_ERROR("QoltVerifyCredentials: Can't communicate with BMC");
    return status;
}

int QoltGetUserPrivileges(unsigned* privileges)
{
    if (privileges == nullptr)
        return RefuseParameter(__func__, "pPrivileges == NULL");
    // Zero stands for not known yet. Verifying opens a channel, whose login stores the privileges.
    // Without a password login they remain 0 even after a success, so the next call verifies
    // again.
    if (TheModule().privileges == 0) {
        if (const int status = QoltVerifyCredentials(); status != 0)
            return status;
    }
    *privileges = TheModule().privileges;
    DEBUG_INFO("QoltGetUserPrivileges: Privilege bits = %08X", *privileges);
    return 0;
}
