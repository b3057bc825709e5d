// The module's life, the list of its channels, and their settings.

#include "channelstate.h"
#include "debuglog.h"
#include "processwide.h"
#include "wexoaway.h"

#include <atomic>
#include <map>
#include <utility>

using namespace QOLT;
using zqvsrv::ProcessWide;

namespace {

constexpr int InitialRecvTimeoutMs = 15000;

/// A handle is a serial number and no address: a stale one then neither points into freed memory nor names
/// a later channel that was allocated in the same place.
class ChannelList
{
public:
    HCHANNEL Add(const std::shared_ptr<ChannelState>& channel)
    {
        const std::lock_guard lock(m_mutex);
        channel->handle = reinterpret_cast<HCHANNEL>(++m_lastSerial);
        m_channels.emplace(channel->handle, channel);
        return channel->handle;
    }

    void Remove(HCHANNEL handle)
    {
        const std::lock_guard lock(m_mutex);
        m_channels.erase(handle);
    }

    std::shared_ptr<ChannelState> Find(HCHANNEL handle)
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_channels.find(handle);
        return found != m_channels.end() ? found->second : nullptr;
    }

    std::map<HCHANNEL, std::shared_ptr<ChannelState>> TakeAll()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_channels, {});
    }

private:
    // Never held while a channel's lock is taken; the reverse order is common.
    std::mutex m_mutex;
    std::map<HCHANNEL, std::shared_ptr<ChannelState>> m_channels;
    std::uintptr_t m_lastSerial = 0;
};

struct Module
{
    /// Keeps a second QoltInitialize from returning before the first has done its work.
    std::mutex lifeMutex;
    std::atomic<int> initCount{0};
    std::atomic<int> defaultRecvTimeoutMs{InitialRecvTimeoutMs};
    ChannelList channels;
};

Module& TheModule()
{
    return ProcessWide<Module>();
}

bool CheckInitialised(const char* operation)
{
    if (TheModule().initCount > 0)
        return true;
    DEBUG_ERROR("%s: QOLT module is not initialized", operation);
    return false;
}

bool MayBeSecured(CHANNELPURPOSE purpose)
{
    constexpr std::uint32_t VariantBit = 4;
    return (purpose & ~VariantBit) <= ChannelPurposeCredentialCheck;
}

void Shut(ChannelState& channel)
{
    CloseChannel(channel);
    channel.closed = true;
    if (channel.security)
        QoltSec_CloseChannel(channel);
    DEBUG_INFO("QoltClose: Closed CHANNEL %p", channel.handle);
}

int CreateChannelState(HCHANNEL* handle, CHANNELPURPOSE purpose)
{
    const auto channel = std::make_shared<ChannelState>();
    channel->purpose = purpose;
    channel->recvTimeoutMs = TheModule().defaultRecvTimeoutMs;
    // While the processor cannot be asked (-1) the channel is made ready for security all the same.
    if (MayBeSecured(purpose) && QoltIsSecuritySupported() != 0) {
        if (const int status = QoltSec_CreateChannel(*channel); status != 0) {
            DEBUG_ERROR("QoltCreate: Security initialization failed");
            return status;
        }
    }
    *handle = TheModule().channels.Add(channel);
    DEBUG_INFO("QoltCreate: Created CHANNEL %p", *handle);
    return 0;
}

} // namespace

namespace QOLT {

LockedChannel::LockedChannel(const char* operation, HCHANNEL handle)
{
    if (!CheckInitialised(operation)) {
        m_error = EILSEQ;
        return;
    }
    if (handle == nullptr) {
        m_error = RefuseParameter(operation, "hChannel == NULL");
        return;
    }
    m_channel = TheModule().channels.Find(handle);
    if (m_channel)
        m_lock = std::unique_lock(m_channel->mutex);
    if (!m_channel || m_channel->closed) {
        DEBUG_ERROR("%s: Invalid HCHANNEL: %p", operation, handle);
        m_error = EINVAL;
    }
}

int RefuseParameter(const char* operation, const char* reason)
{
    DEBUG_ERROR("%s: Invalid parameter: %s", operation, reason);
    return EINVAL;
}

} // namespace QOLT

int QoltInitialize(void* reserved)
{
    Module& module = TheModule();
    const std::lock_guard lock(module.lifeMutex);
    if (const int count = ++module.initCount; count > 1) {
        DEBUG_DETAIL("QoltInitialize: Init count = %d", count);
        return 0;
    }
    GorvCiInitialize(reserved);
    QoltSec_Initialize();
    DEBUG_INFO("QoltInitialize: QOLT module initialized");
    return 0;
}

void QoltTerminate()
{
    Module& module = TheModule();
    const std::lock_guard lock(module.lifeMutex);
    if (module.initCount == 0) {
        DEBUG_ERROR("QoltTerminate: Negative init count!");
        return;
    }
    if (--module.initCount > 0)
        return;

    for (const auto& [handle, channel] : module.channels.TakeAll()) {
        const std::lock_guard channelLock(channel->mutex);
        Shut(*channel);
    }
    QoltSec_Terminate();
    // The next user of the module begins a run of its own, which tries Wexo afresh.
    ForgetWexoAway(/*loginToo=*/true);
    DEBUG_INFO("QoltTerminate: QOLT module terminated");
    GorvCiTerminate();
}

int QoltCreate(HCHANNEL* handle)
{
    return QoltCreateSpecial(handle, ChannelPurposeDefault);
}

int QoltCreateSpecial(HCHANNEL* handle, CHANNELPURPOSE purpose)
{
    if (handle != nullptr)
        *handle = nullptr;
    if (!CheckInitialised("QoltCreate"))
        return EILSEQ;
    if (handle == nullptr)
        return RefuseParameter("QoltCreate", "phChannel == NULL");
    try {
        return CreateChannelState(handle, purpose);
    } catch (const std::bad_alloc&) {
        DEBUG_ERROR("QoltCreate: Can't allocate CHANNEL structure");
        return ENOMEM;
    }
}

int QoltClose(HCHANNEL handle)
{
    const LockedChannel channel(__func__, handle);
    if (!channel)
        return channel.Error();
    TheModule().channels.Remove(handle);
    Shut(*channel);
    return 0;
}

int QoltGetDefaultRecvTimeout(unsigned* timeoutMs)
{
    if (!CheckInitialised(__func__))
        return EILSEQ;
    if (timeoutMs == nullptr)
        return RefuseParameter(__func__, "pRecvTimeout == NULL");
    *timeoutMs = TheModule().defaultRecvTimeoutMs;
    return 0;
}

int QoltSetDefaultRecvTimeout(int timeoutMs)
{
    if (!CheckInitialised(__func__))
        return EILSEQ;
    if (timeoutMs <= 0)
        return RefuseParameter(__func__, "RecvTimeout <= 0");
    TheModule().defaultRecvTimeoutMs = timeoutMs;
    return 0;
}

int QoltGetRecvTimeout(HCHANNEL handle, unsigned* timeoutMs)
{
    const LockedChannel channel(__func__, handle);
    if (!channel)
        return channel.Error();
    if (timeoutMs == nullptr)
        return RefuseParameter(__func__, "pRecvTimeout == NULL");
    *timeoutMs = channel->recvTimeoutMs;
    return 0;
}

int QoltSetRecvTimeout(HCHANNEL handle, int timeoutMs)
{
    const LockedChannel channel(__func__, handle);
    if (!channel)
        return channel.Error();
    if (timeoutMs < 0)
        return RefuseParameter(__func__, "RecvTimeout < 0");
    channel->recvTimeoutMs = timeoutMs != 0 ? timeoutMs : TheModule().defaultRecvTimeoutMs.load();
    return 0;
}

int QoltGetAutoReset(HCHANNEL handle, unsigned* enabled)
{
    const LockedChannel channel(__func__, handle);
    if (!channel)
        return channel.Error();
    if (enabled == nullptr)
        return RefuseParameter(__func__, "pAutoReset == NULL");
    *enabled = channel->autoReset;
    return 0;
}

int QoltSetAutoReset(HCHANNEL handle, unsigned enabled)
{
    const LockedChannel channel(__func__, handle);
    if (channel)
        channel->autoReset = enabled != 0;
    return channel.Error();
}

void QoltSetAbortEvent(HCHANNEL handle, std::uint64_t event)
{
    if (const LockedChannel channel(__func__, handle); channel)
        channel->abortEvent = event;
}

int QoltSetInitCallback(HCHANNEL handle, QoltInitCallback callback, void* context)
{
    const LockedChannel channel(__func__, handle);
    if (!channel)
        return channel.Error();
    channel->initCallback = callback;
    channel->initContext = context;
    return 0;
}
