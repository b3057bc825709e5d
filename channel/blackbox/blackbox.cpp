// The health-log client's life, and its one channel.

#include "blackbox.h"

#include "blackboxcall.h"
#include "debuglog.h"
#include "processwide.h"
#include "qolt.h"

#include <mutex>

namespace {

constexpr std::size_t GroupOffset = 8;
constexpr std::size_t OperationOffset = 12;

/// Every member is guarded by `mutex`.
struct Client
{
    std::recursive_mutex mutex;
    int initCount = 0;
    HCHANNEL channel = nullptr;
    std::uint16_t sequence = 0;
};

Client& TheClient()
{
    return zqvsrv::ProcessWide<Client>();
}

/// The last QoltTerminate closes the channel without telling this client.
bool Exists(HCHANNEL channel)
{
    unsigned timeoutMs = 0;
    return channel != nullptr && QoltGetRecvTimeout(channel, &timeoutMs) == 0;
}

void InitializeBlackboxRequest(QOLT::PACKET& request)
{
    request.SetHeader({Blackbox::RequestSize, /*sequence=*/0, /*command=*/0, QOLT::ServiceHealthLog});
    request.ClearPayload();
}

int Exchange(HCHANNEL channel, const QOLT::PACKET& request, QOLT::PACKET& reply)
{
    return QoltPacketExchange(channel, request.Bytes(), reply.Bytes(), reply.Capacity());
}

bool ExchangeAfterReset(HCHANNEL channel, const QOLT::PACKET& request, QOLT::PACKET& reply)
{
    DEBUG_DETAIL("ExecuteBlackboxRequest: Attempting to reset channel");
    if (const int status = QoltReset(channel); status != 0) {
        DEBUG_ERROR("ExecuteBlackboxRequest: QoltReset failed (%d)", status);
        return false;
    }
    if (const int status = Exchange(channel, request, reply); status != 0) {
        DEBUG_ERROR("ExecuteBlackboxRequest: QoltPacketExchange failed again (%d)", status);
        return false;
    }
    DEBUG_DETAIL("ExecuteBlackboxRequest: QoltPacketExchange worked after reset");
    return true;
}

bool ExecuteBlackboxRequest(QOLT::PACKET& request, QOLT::PACKET& reply)
{
    Client& client = TheClient();
    const std::lock_guard lock(client.mutex);
    QOLTHDR header = request.Header();
    header.sequence = ++client.sequence;
    request.SetHeader(header);

    const int status = Exchange(client.channel, request, reply);
    if (status == 0)
        return true;
    if (QoltNeedsReset(client.channel) != 0)
        return ExchangeAfterReset(client.channel, request, reply);
    DEBUG_ERROR("ExecuteBlackboxRequest: QoltPacketExchange failed (%d)", status);
    return false;
}

} // namespace

namespace Blackbox {

Call::Call(const char* caller, Group group, std::uint32_t operation) : function(caller)
{
    InitializeBlackboxRequest(request);
    request.PutU32(GroupOffset, static_cast<std::uint32_t>(group));
    request.PutU32(OperationOffset, operation);
}

bool Call::Execute(std::size_t lastWordOffset)
{
    return ExecuteBlackboxRequest(request, reply) && reply.HoldsU32(lastWordOffset);
}

int Call::ExecuteForWord(std::size_t offset)
{
    return Execute(offset) ? Word(offset) : BlackboxFailure;
}

int Call::ExecuteForResult()
{
    const int result = ExecuteForWord(QOLT::StatusOffset);
    DEBUG_TRACE("%s: Result = %d", function, result);
    return result;
}

int RefuseParameter(const char* function)
{
    DEBUG_ERROR("%s: Invalid parameter", function);
    return BlackboxFailure;
}

} // namespace Blackbox

bool InitializeBlackboxLibrary()
{
    Client& client = TheClient();
    const std::lock_guard lock(client.mutex);
    if (++client.initCount > 1)
        DEBUG_TRACE("InitBlackboxLibrary: Init count = %d", client.initCount);
    if (Exists(client.channel))
        return true;

    if (const int status = QoltCreate(&client.channel); status != 0) {
        DEBUG_ERROR("InitBlackboxLibrary: QoltCreate failed (%d)", status);
        return false;
    }
    DEBUG_TRACE("InitBlackboxLibrary: Created channel");
    return true;
}

void TerminateBlackboxLibrary()
{
    Client& client = TheClient();
    const std::lock_guard lock(client.mutex);
    if (client.initCount == 0) {
        DEBUG_ERROR("TerminateBlackboxLibrary: Negative init count!");
    } else if (--client.initCount > 0) {
        DEBUG_TRACE("TerminateBlackboxLibrary: Init count = %d", client.initCount);
    } else if (client.channel != nullptr) {
        QoltClose(client.channel);
        client.channel = nullptr;
        DEBUG_TRACE("TerminateBlackboxLibrary: Channel closed");
    }
}
