// Sending, receiving and matching packets. Nothing on this path allocates.

#include "bytes.h"
#include "channelstate.h"
#include "debuglog.h"
#include "qoltpacket.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace QOLT;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t SendLengthMask = 0x3FFF;
constexpr int MaxSendAttempts = 11;
constexpr auto BusyPause = 50ms;
constexpr std::uint32_t PollTimeoutMs = 6000;
constexpr int MaxRepliesPerExchange = 3;
constexpr std::uint32_t ProcessorAccessDenied = 0xFFFF'0004;

/// The caller's buffer for one packet, and how much of it has been filled.
struct Inbox
{
    std::uint8_t* bytes;
    std::size_t capacity;
    std::size_t received = 0;

    QOLTHDR Header() const { return QOLTHDR::Read(bytes); }
};

bool IsTimeout(int status)
{
    return status == ETIMEDOUT || status == EAGAIN;
}

bool IsProtecting(const ChannelState& channel)
{
    return channel.protection == ChannelState::Protection::Active;
}

int WriteToDevice(ChannelState& channel, const void* packet, std::size_t length)
{
    int status = 0;
    for (int attempt = 1;; ++attempt) {
        GorvCiSend(channel.device.get(), packet, length, &status);
        if (status != GorvCiBusy || attempt == MaxSendAttempts)
            return MapDeviceStatus(channel, status);
        std::this_thread::sleep_for(BusyPause);
    }
}

int SendPacket(ChannelState& channel, const void* packet)
{
    std::size_t length = QOLTHDR::Read(packet).length & SendLengthMask;
    if (!channel.device)
        return EPIPE;
    if (length < HeaderSize || length > MaxPacketSize) {
        DEBUG_ERROR("SendPacket: Invalid packet size");
        return EINVAL;
    }
    if (IsProtecting(channel) && QoltSec_ShouldEncryptPacket(packet)) {
        if (const int status = QoltSec_PrepareSendPacket(channel, packet, length, &packet, &length);
            status != 0) {
            DEBUG_ERROR("SendPacket: PrepareSendPacket failed");
            return status;
        }
    }
    return WriteToDevice(channel, packet, length);
}

/// A process that is to end waits out Wexo's silence once. Once a wait that began after the process was
/// told to end has found nothing, its reads take only what has already arrived: the reset and verify that
/// follows fails at once and gives Wexo up, so that no road of the ending process waits on a silent
/// processor again, whichever request it was sending.
std::atomic<bool> g_endingWaitSpent{false};

int ReadFromDevice(ChannelState& channel, Inbox& inbox, int timeoutMs)
{
    const auto budget = std::chrono::ceil<std::chrono::seconds>(std::chrono::milliseconds(timeoutMs));
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (;;) {
        const bool isEnding = QoltIsStopWaiting();
        const bool mayWait = budget > 0s && !(isEnding && g_endingWaitSpent);
        int deviceStatus = 0;
        inbox.received = GorvCiRecv(channel.device.get(), inbox.bytes, inbox.capacity, &deviceStatus,
                                    mayWait ? &PollTimeoutMs : nullptr);
        const int status = MapDeviceStatus(channel, deviceStatus);
        if (!IsTimeout(status))
            return status;
        // A wait that a signal cut short before the process was to end says nothing of Wexo's silence.
        if (isEnding && mayWait && !g_endingWaitSpent.exchange(true))
            DEBUG_WARNING("RecvPacket: No reply while the process ends; its reads no longer wait");
        if (std::chrono::steady_clock::now() >= deadline || QoltIsStopWaiting())
            return status;
        DEBUG_DETAIL("RecvPacket: Retry");
    }
}

int ReadWholeHeader(ChannelState& channel, Inbox& inbox, int timeoutMs)
{
    if (const int status = ReadFromDevice(channel, inbox, timeoutMs); status != 0)
        return status;
    if (inbox.received < HeaderSize) {
        DEBUG_ERROR("RecvPacket: Runt packet (Size=%d)", static_cast<int>(inbox.received));
        return EPROTO;
    }
    return 0;
}

int RecvPacket(ChannelState& channel, Inbox& inbox, int timeoutMs)
{
    channel.replyDamaged = false;
    if (!channel.device)
        return EPIPE;
    if (!IsProtecting(channel))
        return ReadWholeHeader(channel, inbox, timeoutMs);

    Inbox wire{channel.security->receiveBuffer.data(), channel.security->receiveBuffer.size()};
    if (const int status = ReadWholeHeader(channel, wire, timeoutMs); status != 0)
        return status;
    inbox.received = inbox.capacity;
    const int status =
        QoltSec_ProcessRecvPacket(channel, wire.bytes, wire.received, inbox.bytes, &inbox.received);
    if (status != 0) {
        DEBUG_ERROR("RecvPacket: ProcessRecvPacket failed");
        channel.replyDamaged = true;
    }
    return status;
}

int CheckLength(const char* operation, const Inbox& inbox, bool mayBeIncomplete)
{
    const unsigned length = inbox.Header().length;
    if (length > inbox.capacity) {
        DEBUG_ERROR("%s: Buffer overflow (PktLen=%04X, BuffLen=%04X)", operation, length,
                    static_cast<unsigned>(inbox.capacity));
        return ERANGE;
    }
    if (!mayBeIncomplete && (inbox.received < length || length < HeaderSize)) {
        DEBUG_ERROR("%s: Incomplete packet (Recv=%04X, PktLen=%04X)", operation,
                    static_cast<unsigned>(inbox.received), length);
        return EPROTO;
    }
    return 0;
}

int MapErrorReply(const Inbox& reply)
{
    if (reply.received < StatusOffset + sizeof(std::uint32_t)) {
        DEBUG_ERROR("QoltPacketExchange: QOLT error");
        return ENOEXEC;
    }
    const std::uint32_t code = zqvsrv::LoadU32(reply.bytes + StatusOffset);
    DEBUG_ERROR("QoltPacketExchange: QOLT error (%08X)", code);
    return code == ProcessorAccessDenied ? EACCES : ENOEXEC;
}

/// Skips the late replies to earlier requests that timed out.
int AwaitReply(ChannelState& channel, std::uint16_t sequence, Inbox& reply, int timeoutMs)
{
    for (int count = 0; count < MaxRepliesPerExchange; ++count) {
        if (const int status = RecvPacket(channel, reply, timeoutMs); status != 0)
            return status;
        const QOLTHDR header = reply.Header();
        if (header.sequence != sequence) {
            DEBUG_ERROR("QoltPacketExchange: Sequence number mismatch (Sent=%04X, Recv=%04X)", sequence,
                        header.sequence);
            continue;
        }
        if (header.command == Command::ErrorReply)
            return MapErrorReply(reply);
        return CheckLength("QoltPacketExchange", reply, /*mayBeIncomplete=*/false);
    }
    return EPROTO;
}

int PacketExchange(ChannelState& channel, const void* request, Inbox& reply, int timeoutMs)
{
    if (const int status = SendPacket(channel, request); status != 0) {
        DEBUG_ERROR("QoltPacketExchange: SendPacket failed (%d)", status);
        return status;
    }
    const int status = AwaitReply(channel, QOLTHDR::Read(request).sequence, reply, timeoutMs);
    if (IsTimeout(status))
        DEBUG_ERROR("QoltPacketExchange: Receive timeout");
    else if (status != 0)
        DEBUG_ERROR("QoltPacketExchange: Exchange failed (%d)", status);
    return status;
}

/// Opens the channel where that is needed and allowed. During its preparation it is used as it is.
int MakeReady(const char* operation, ChannelState& channel, bool mayReset)
{
    if (channel.preparing)
        return 0;
    if (const int outage = QoltGetOutage(); outage != 0)
        return outage;
    if (channel.device && !channel.needsReset)
        return 0;
    if (channel.needsReset && !mayReset) {
        DEBUG_WARNING("%s: Channel needs to be reset", operation);
        return EPIPE;
    }
    const int status = CreateAndPrepareChannel(channel);
    if (status != 0)
        DEBUG_ERROR("%s: CreateAndPrepareChannel failed (%d)", operation, status);
    return status;
}

int ExchangeWithRecovery(ChannelState& channel, const void* request, Inbox& reply, int timeoutMs)
{
    for (bool mayRepeat = channel.autoReset && !channel.preparing;; mayRepeat = false) {
        if (const int status = MakeReady("QoltPacketExchange", channel, channel.autoReset); status != 0)
            return status;
        const int status = PacketExchange(channel, request, reply, timeoutMs);
        if (status == 0 || !channel.needsReset || !mayRepeat)
            return status;
    }
}

int EffectiveTimeout(const ChannelState& channel, int timeoutMs)
{
    return timeoutMs != 0 ? timeoutMs : channel.recvTimeoutMs;
}

} // namespace

int QoltPacketExchange(HCHANNEL handle, const void* request, void* response, int responseBufferLength)
{
    return QoltPacketExchangeSpecifyTimeout(handle, request, response, responseBufferLength, /*timeoutMs=*/0);
}

int QoltPacketExchangeSpecifyTimeout(HCHANNEL handle, const void* request, void* response,
                                     int responseBufferLength, int timeoutMs)
{
    constexpr char Operation[] = "QoltPacketExchange";
    const LockedChannel channel(Operation, handle);
    if (!channel)
        return channel.Error();
    if (request == nullptr)
        return RefuseParameter(Operation, "pRequestPacket == NULL");
    if (response == nullptr)
        return RefuseParameter(Operation, "pResponsePacket == NULL");
    if (responseBufferLength < static_cast<int>(HeaderSize))
        return RefuseParameter(Operation, "ResponseBufferLength < sizeof(QOLTHDR)");
    if (timeoutMs < 0)
        return RefuseParameter(Operation, "RecvTimeout < 0");

    Inbox reply{static_cast<std::uint8_t*>(response), static_cast<std::size_t>(responseBufferLength)};
    return ExchangeWithRecovery(*channel, request, reply, EffectiveTimeout(*channel, timeoutMs));
}

int QoltSend(HCHANNEL handle, const void* packet)
{
    const LockedChannel channel(__func__, handle);
    if (!channel)
        return channel.Error();
    if (packet == nullptr)
        return RefuseParameter(__func__, "pPacket == NULL");
    if (const int status = MakeReady(__func__, *channel, /*mayReset=*/false); status != 0)
        return status;

    const int status = SendPacket(*channel, packet);
    if (status != 0)
        DEBUG_ERROR("QoltSend: SendPacket failed (%d)", status);
    return status;
}

int QoltRecv(HCHANNEL handle, void* packet, int bufferLength)
{
    return QoltRecvSpecifyTimeout(handle, packet, bufferLength, /*timeoutMs=*/0);
}

int QoltRecvSpecifyTimeout(HCHANNEL handle, void* packet, int bufferLength, int timeoutMs)
{
    constexpr char Operation[] = "QoltRecv";
    const LockedChannel channel(Operation, handle);
    if (!channel)
        return channel.Error();
    if (packet == nullptr)
        return RefuseParameter(Operation, "pPacket == NULL");
    if (bufferLength < static_cast<int>(HeaderSize))
        return RefuseParameter(Operation, "PacketBufferLength < sizeof(QOLTHDR)");
    if (timeoutMs < 0)
        return RefuseParameter(Operation, "RecvTimeout < 0");
    if (const int status = MakeReady(Operation, *channel, /*mayReset=*/false); status != 0)
        return status;

    Inbox inbox{static_cast<std::uint8_t*>(packet), static_cast<std::size_t>(bufferLength)};
    const int status = RecvPacket(*channel, inbox, EffectiveTimeout(*channel, timeoutMs));
    if (status == 0)
        return CheckLength(Operation, inbox,
                           /*mayBeIncomplete=*/inbox.Header().command == Command::ErrorReply);
    if (IsTimeout(status))
        DEBUG_ERROR("QoltRecv: RecvPacket timeout");
    else
        DEBUG_ERROR("QoltRecv: RecvPacket failed (%d)", status);
    return status;
}
