#pragma once

#include "gorvci.h"
#include "qolt.h"
#include "qoltsecurity.h"

#include <memory>
#include <mutex>

namespace QOLT {

struct DeviceCloser
{
    void operator()(GorvCi* device) const { GorvCiClose(device); }
};

using Device = std::unique_ptr<GorvCi, DeviceCloser>;

/// What stands behind an HCHANNEL. Every member is guarded by `mutex`.
struct ChannelState
{
    std::recursive_mutex mutex;
    HCHANNEL handle = nullptr;
    /// Set for the sake of a thread that was already waiting for the lock when the channel was closed.
    bool closed = false;

    CHANNELPURPOSE purpose = ChannelPurposeDefault;
    int recvTimeoutMs = 0;
    bool autoReset = false;
    std::uint64_t abortEvent = 0;
    QoltInitCallback initCallback = nullptr;
    void* initContext = nullptr;

    Device device;
    int channelNumber = -1;
    bool needsReset = false;
    /// While set, exchanges go straight to the device: they come from the security layer or the callback.
    bool preparing = false;
    /// A reset and verify is under way: a refusal to secure the channel is then Wexo's answer, not a passing
    /// fault of the one channel.
    bool verifying = false;

    /// The last receive failed on a protected reply that did not open: a damaged packet, which says
    /// nothing of whether the channel can be secured.
    bool replyDamaged = false;

    enum class Protection { Clear, Negotiating, Active };
    Protection protection = Protection::Clear;
    /// Null when the channel is never to be secured.
    std::unique_ptr<QOLTSEC::ChannelSecurity> security;
};

/// Looks a handle up and holds that channel's lock. False, with a line in the debug log under the name of
/// `operation`, when the module is not initialised or the handle is not that of an open channel.
class LockedChannel
{
public:
    LockedChannel(const char* operation, HCHANNEL handle);

    explicit operator bool() const { return m_error == 0; }
    int Error() const { return m_error; }
    ChannelState& operator*() const { return *m_channel; }
    ChannelState* operator->() const { return m_channel.get(); }

private:
    std::shared_ptr<ChannelState> m_channel;
    std::unique_lock<std::recursive_mutex> m_lock;
    int m_error = 0;
};

/// Logs the refusal and returns EINVAL.
int RefuseParameter(const char* operation, const char* reason);

// The steps below want the channel's lock held.

/// (Re)opens the device, drains it, secures it, logs in and runs the callback. A failure leaves no device.
int CreateAndPrepareChannel(ChannelState& channel);
void CloseChannel(ChannelState& channel);
/// The error number for a device status; marks the channel for a reset when the status means it is broken.
int MapDeviceStatus(ChannelState& channel, int deviceStatus);

} // namespace QOLT
