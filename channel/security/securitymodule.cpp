// The module's state, and what the processor supports.

#include "securitymodule.h"

#include "bytes.h"
#include "channelstate.h"
#include "debuglog.h"
#include "processwide.h"

#include <string_view>

using namespace QOLT;
using namespace QOLTSEC;

namespace {

constexpr std::string_view RandomPersonalisation = "libzqvsrv";

int QueryStatus(HCHANNEL channel)
{
    const PacketBuffer<HeaderSize> request(Sequence::Status, Command::Status);
    PacketBuffer<StatusReply::Size> reply;
    const int status =
        Transact("GetStatus", channel, request, reply, StatusReply::MinLength, StatusTimeoutMs);
    if (status == 0) {
        TheModule().status = {StatusReply::Generation(reply), StatusReply::PackedFirmwareVersion(reply),
                              StatusReply::SecurityState(reply)};
    }
    return status;
}

int QueryStatusOnOwnChannel()
{
    const Channel channel(ChannelPurposeStatusQuery);
    return channel.LastStatus() != 0 ? channel.LastStatus() : QueryStatus(channel.Handle());
}

} // namespace

namespace QOLTSEC {

Module& TheModule()
{
    return zqvsrv::ProcessWide<Module>();
}

int UpdateStatus(HCHANNEL channel)
{
    const int status = channel != nullptr ? QueryStatus(channel) : QueryStatusOnOwnChannel();
    if (status != 0)
        DEBUG_ERROR("QoltSecurity: UpdateStatus failed (%d)", status);
    return status;
}

int Transact(const char* name, HCHANNEL channel, const PACKET& request, PACKET& reply, std::size_t minLength,
             int timeoutMs)
{
    int status = QoltPacketExchangeSpecifyTimeout(channel, request.Bytes(), reply.Bytes(), reply.Capacity(),
                                                  timeoutMs);
    // An error reply says that the packet was not served, not that the step was refused: a refused login
    // is a reply of the step's own with a failed status, and only that may cost the credentials.
    if (status == ENOEXEC && reply.Header().command == Command::ErrorReply) {
        DEBUG_ERROR("QoltSecurity: %s was answered with an error reply", name);
        return EPROTO;
    }
    if (status == 0 && reply.HoldsU32(StatusOffset) && reply.U32(StatusOffset) != 0) {
        DEBUG_ERROR("QoltSecurity: %s command failed (%08lX)", name,
                    static_cast<unsigned long>(reply.U32(StatusOffset)));
        return ENOEXEC;
    }
    if (status == 0 && !(reply.HoldsU32(StatusOffset) && reply.Holds(0, minLength)))
        status = EPROTO;
    if (status != 0)
        DEBUG_ERROR("QoltSecurity: %s transaction failed (%d)", name, status);
    return status;
}

} // namespace QOLTSEC

void QoltSec_Initialize()
{
    Module& module = TheModule();
    module.disabled = false;
    module.randomIsSeeded =
        mbedtls_ctr_drbg_seed(module.random.get(), mbedtls_entropy_func, module.entropy.get(),
                              reinterpret_cast<const unsigned char*>(RandomPersonalisation.data()),
                              RandomPersonalisation.size())
        == 0;
}

void QoltSec_Terminate()
{
    Module& module = TheModule();
    module.random.Reset();
    module.entropy.Reset();
    module.randomIsSeeded = false;
    module.status = {};
    module.privileges = 0;
    FreeCredentialData(&module.credentials);
}

std::size_t QoltSec_GetContextSize()
{
    static_assert(sizeof(SecurityContext) == 128);
    return sizeof(SecurityContext);
}

int QoltSec_CreateChannel(ChannelState& channel)
{
    if (!TheModule().randomIsSeeded)
        return EIO;
    channel.security = std::make_unique<ChannelSecurity>();
    return 0;
}

void QoltSec_CloseChannel(ChannelState& channel)
{
    ChannelSecurity& security = *channel.security;
    zqvsrv::Wipe(&security.context, QoltSec_GetContextSize());
    zqvsrv::Wipe(security.auxiliaryBuffer.data(), security.auxiliaryBuffer.size());
    security.cipher.Reset();
}

int QoltIsSecuritySupported()
{
    const Module& module = TheModule();
    if (module.disabled)
        return 0;
    if (module.status.generation == 0) {
        if (UpdateStatus(nullptr) != 0)
            return -1;
        DEBUG_INFO("QoltSecurity: Generation = %d", module.status.generation);
        DEBUG_INFO("QoltSecurity: Security %s supported", module.status.HasSecurity() ? "is" : "is not");
    }
    return module.status.HasSecurity();
}

int QoltIsSecurityRequired()
{
    const Module& module = TheModule();
    if (module.disabled || module.status.PredatesSecurity())
        return 0;
    if (UpdateStatus(nullptr) != 0 && module.status.generation == 0)
        return -1;

    const int state = module.status.securityState;
    const bool required = state > StatusReply::OpenSecurityState;
    DEBUG_INFO("QoltSecurity: Security is %s (%d)", required ? "required" : "optional", state);
    return required;
}

int QoltGetSecuritySupport()
{
    const Module& module = TheModule();
    if (module.disabled)
        return QoltSecurityUnsupported;
    if (QoltIsSecurityRequired() > 0)
        return QoltSecurityRequired;
    if (module.status.generation == 0)
        return QoltSecurityUndetermined;
    return module.status.HasSecurity() ? QoltSecurityOptional : QoltSecurityUnsupported;
}

void QoltDisableSecurity()
{
    TheModule().disabled = true;
}
