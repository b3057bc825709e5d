// Opening a channel's device and making it ready, the first time and after it broke.

#include "channelstate.h"
#include "debuglog.h"
#include "qoltcredentials.h"
#include "qoltpacket.h"
#include "wexoaway.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

using namespace QOLT;
using namespace std::chrono_literals;

namespace {

constexpr int MaxOpenAttempts = 3;
constexpr auto OpenRetryPause = 2s;
constexpr auto DeviceSettleTime = 100ms;
constexpr int MaxDrainedPackets = 8;
constexpr auto DefaultVerifyLimit = 60s;
constexpr auto VerifyRetryPause = 1s;

constexpr std::size_t PingSize = 16;
constexpr std::uint16_t PingSequence = 0xFFEE;
constexpr int PingTimeoutMs = 10000;

/// Each row holds for the device statuses above the row before, up to and including its own.
constexpr struct
{
    int lastStatus;
    int error;
    bool breaksChannel;
} DeviceStatusMap[] = {
    {0, 0, false},           {2, ENODEV, false},  {3, ENOMEM, false},     {4, EIO, false},
    {6, EINVAL, false},      {10, ENOMEM, false}, {11, EINVAL, false},    {13, ENOENT, false},
    {18, ENOMEM, false},     {19, EIO, false},    {20, EBUSY, true},      {21, EAGAIN, false},
    {23, EIO, false},        {24, EACCES, false}, {25, EPIPE, true},      {30, EIO, false},
    {31, EOPNOTSUPP, false}, {33, EIO, false},    {34, ETIMEDOUT, false}, {35, EIO, false},
    {36, EPIPE, true},       {37, EIO, false},    {38, EPIPE, true},      {39, EINVAL, false},
};

struct Queues
{
    std::uint64_t packetSize = MaxPacketSize;
    std::uint64_t recvCount = 2;
    std::uint64_t sendCount = 2;
};

/// By purpose; higher purposes take the defaults.
constexpr Queues QueuesByPurpose[] = {{}, {}, {1024, 2}, {1024, 4}, {}, {4096, 4}, {1024, 2}, {1024, 2}};

/// A plain atomic, so that a signal handler may set it.
std::atomic<bool> g_stopWaiting{false};

std::atomic<int> g_repairedFailure{0};

int CreateChannel(ChannelState& channel)
{
    const Queues queues =
        channel.purpose < std::size(QueuesByPurpose) ? QueuesByPurpose[channel.purpose] : Queues{};
    GorvCi* device = nullptr;
    int status = 0;
    for (int attempt = 1;; ++attempt) {
        status = GorvCiCreate(/*reserved=*/0, &device, queues.sendCount, queues.packetSize, queues.recvCount,
                              queues.packetSize, /*priority=*/0);
        if (status != GorvCiAllInUse || attempt == MaxOpenAttempts || g_stopWaiting)
            break;
        DEBUG_WARNING("CreateChannel: Retrying GorvCiCreate");
        std::this_thread::sleep_for(OpenRetryPause);
    }

    channel.device.reset(device);
    channel.channelNumber = device != nullptr ? GorvCiGetChannelNumber(device, nullptr) : -1;
    if (device != nullptr)
        DEBUG_INFO("CreateChannel: Created GorvCi channel %p (%d)", device, channel.channelNumber);
    else
        DEBUG_ERROR("CreateChannel: GorvCiCreate failed (CiStatus=%d)", status);
    return MapDeviceStatus(channel, status);
}

/// The old device stays open meanwhile, so that a different one is chosen whenever one is free.
int ReplaceDevice(ChannelState& channel)
{
    Device old = std::move(channel.device);
    if (!old)
        return CreateChannel(channel);

    DEBUG_INFO("CreateOrResetChannel: Will close GorvCi channel %p", old.get());
    std::this_thread::sleep_for(DeviceSettleTime);
    const int status = CreateChannel(channel);
    DEBUG_INFO("CreateOrResetChannel: Closing GorvCi channel %p", old.get());
    old.reset();
    return status == 0 ? 0 : CreateChannel(channel);
}

/// Discards the replies that the device's previous user left behind.
void DrainRecvQueue(ChannelState& channel)
{
    std::array<std::uint8_t, HeaderSize> header{};
    int drained = 0;
    for (; drained < MaxDrainedPackets; ++drained) {
        int status = 0;
        GorvCiRecv(channel.device.get(), header.data(), header.size(), &status, nullptr);
        if (status != GorvCiSuccess)
            break;
    }
    if (drained > 0)
        DEBUG_WARNING("DrainRecvQueue: Drained %d packet(s)", drained);
}

void LogStep(DebugSeverity severity, const char* step, const ChannelState& channel)
{
    DEBUG_LINE(severity, "PrepareChannel: %s for CHANNEL %p (%d)", step, channel.handle,
               channel.channelNumber);
}

int Negotiate(ChannelState& channel)
{
    channel.protection = ChannelState::Protection::Negotiating;
    const int status = QoltSec_NegotiateEncryption(channel);
    if (status == 0) {
        LogStep(DebugDetail, "Encryption enabled", channel);
        channel.protection = ChannelState::Protection::Active;
        return 0;
    }
    if (status == EOPNOTSUPP) {
        LogStep(DebugDetail, "Encryption not required", channel);
        channel.protection = ChannelState::Protection::Clear;
        return 0;
    }
    LogStep(DebugError, "NegotiateEncryption failed", channel);
    return status;
}

int Authenticate(ChannelState& channel)
{
    const int status = QoltSec_Authenticate(channel);
    if (status != 0 && status != EOPNOTSUPP) {
        LogStep(DebugError, "Authentication failed", channel);
        return status;
    }
    LogStep(DebugDetail, status == 0 ? "Authentication successful" : "Authentication not required", channel);
    return 0;
}

int Secure(ChannelState& channel)
{
    channel.protection = ChannelState::Protection::Clear;
    if (!channel.security)
        return 0;

    const int supported = QoltIsSecuritySupported();
    if (supported < 0)
        return EPIPE;
    if (supported == 0) {
        DEBUG_DETAIL("PrepareChannel: Encryption is not supported");
        return 0;
    }
    if (const int status = Negotiate(channel); status != 0)
        return status;
    return channel.protection == ChannelState::Protection::Active ? Authenticate(channel) : 0;
}

int RunInitCallback(ChannelState& channel)
{
    if (channel.initCallback == nullptr)
        return 0;
    LogStep(DebugDetail, "Invoking InitCallback", channel);
    const int status = channel.initCallback(channel.handle, channel.initContext);
    if (status != 0)
        LogStep(DebugError, "InitCallback failed", channel);
    return status;
}

int ResetUntilVerified(HCHANNEL handle, std::chrono::seconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        DEBUG_DETAIL("QoltResetAndVerify: Checking CHANNEL %p", handle);
        const int status = QoltResetSpecial(handle, /*force=*/1);
        if (status == EACCES || status == ENODEV) {
            DEBUG_ERROR("QoltResetAndVerify: Fatal error on CHANNEL %p", handle);
            return status;
        }
        if (status == 0 && QoltPing(handle) == 0)
            return 0;
        if (std::chrono::steady_clock::now() - start > limit || g_stopWaiting)
            return ETIMEDOUT;
        std::this_thread::sleep_for(VerifyRetryPause);
    }
}

} // namespace

namespace QOLT {

int MapDeviceStatus(ChannelState& channel, int deviceStatus)
{
    if (deviceStatus == GorvCiNoDevice && channel.device) {
        CloseChannel(channel);
        channel.needsReset = true;
    }
    for (const auto& row : DeviceStatusMap) {
        if (deviceStatus <= row.lastStatus) {
            channel.needsReset |= row.breaksChannel;
            return row.error;
        }
    }
    return EIO;
}

void CloseChannel(ChannelState& channel)
{
    if (!channel.device)
        return;
    DEBUG_INFO("CloseChannel: Closing GorvCi channel %p (%d)", channel.device.get(), channel.channelNumber);
    channel.device.reset();
    channel.channelNumber = -1;
}

int CreateAndPrepareChannel(ChannelState& channel)
{
    if (const int outage = QoltGetOutage(); outage != 0) {
        DEBUG_WARNING("CreateAndPrepareChannel: The processor is away (%d)", outage);
        return outage;
    }
    if (const int status = ReplaceDevice(channel); status != 0)
        return status;
    std::this_thread::sleep_for(DeviceSettleTime);
    DrainRecvQueue(channel);

    channel.preparing = true;
    int status = Secure(channel);
    if (status == 0)
        status = RunInitCallback(channel);
    channel.preparing = false;

    if (status != 0) {
        CloseChannel(channel);
        return status == EACCES ? EACCES : EPIPE;
    }
    channel.needsReset = false;
    return 0;
}

} // namespace QOLT

int QoltNeedsReset(HCHANNEL handle)
{
    const LockedChannel channel(__func__, handle);
    if (!channel)
        return channel.Error();
    return !channel->device || channel->needsReset;
}

int QoltWasReplyDamaged(HCHANNEL handle)
{
    const LockedChannel channel(__func__, handle);
    if (!channel)
        return channel.Error();
    return channel->replyDamaged ? 1 : 0;
}

int QoltReset(HCHANNEL handle)
{
    return QoltResetSpecial(handle, /*force=*/0);
}

int QoltResetSpecial(HCHANNEL handle, int force)
{
    const LockedChannel channel("QoltReset", handle);
    if (!channel)
        return channel.Error();
    if (channel->preparing) {
        DEBUG_ERROR("QoltReset: Reset invalid during init callback");
        return EINVAL;
    }
    if (channel->device && !channel->needsReset && force == 0)
        return 0;

    const int status = CreateAndPrepareChannel(*channel);
    if (status == 0)
        DEBUG_INFO("QoltReset: CHANNEL %p is ready", handle);
    else
        DEBUG_ERROR("QoltReset: CHANNEL %p is NOT ready", handle);
    return status;
}

int QoltResetAndVerify(HCHANNEL handle, int seconds)
{
    const LockedChannel channel(__func__, handle);
    if (!channel)
        return channel.Error();
    if (const int outage = QoltGetOutage(); outage != 0)
        return outage;
    DEBUG_DETAIL("QoltResetAndVerify: Begin CHANNEL %p", handle);
    channel->verifying = true;
    const int status =
        ResetUntilVerified(handle, seconds != 0 ? std::chrono::seconds(seconds) : DefaultVerifyLimit);
    channel->verifying = false;
    DEBUG_DETAIL("QoltResetAndVerify: End CHANNEL %p, Status %d", handle, status);
    // A refused login has been noted already, and stays the cause.
    if (status != 0)
        NoteWexoAway(AwayCause::ChannelLost, status);
    return status;
}

int QoltTakeRepairedFailure()
{
    return g_repairedFailure.exchange(0);
}

void QoltNoteRepairedFailure(int status)
{
    g_repairedFailure = status;
}

int QoltGetOutage()
{
    const WexoAwayState away = WexoAway();
    return away.cause == AwayCause::ChannelLost && away.status != 0 ? away.status : 0;
}

void QoltForgetOutage()
{
    ForgetWexoAway(/*loginToo=*/false);
}

void QoltStopWaiting()
{
    g_stopWaiting = true;
}

bool QoltIsStopWaiting()
{
    return g_stopWaiting;
}

int QoltPing(HCHANNEL handle)
{
    const LockedChannel channel(__func__, handle);
    if (!channel)
        return channel.Error();
    DEBUG_DETAIL("QoltPing: CHANNEL %p", handle);
    const PacketBuffer<PingSize> request(PingSequence, Command::Ping);
    PacketBuffer<PingSize> reply;
    return QoltPacketExchangeSpecifyTimeout(handle, request.Bytes(), reply.Bytes(), reply.Capacity(),
                                            PingTimeoutMs);
}
