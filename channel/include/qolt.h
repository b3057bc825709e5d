#pragma once

// Qolt channels: numbered request and reply packets to the management processor, protected once
// encryption has been negotiated.
//
// Results are errno values, 0 for success:
//   ENOENT    every device is in use          EINVAL     bad parameter, handle or packet size
//   EIO       device failure                  EPIPE      no device, or the channel must be reset
//   ENOEXEC   the processor refused           ERANGE     the reply is longer than the buffer
//   EAGAIN    nothing arrived in time         EPROTO     malformed or unmatched reply
//   EACCES    access denied, forged reply     EILSEQ     QoltInitialize has not been called
//   EBUSY     the device stayed busy          EOPNOTSUPP not supported or not applicable
//   ENODEV    the driver is missing           ETIMEDOUT  the channel did not verify in time
//   ENOMEM    out of memory
//
// A channel may be shared between threads. Handles are never reused, so one that was closed, also by the
// last QoltTerminate, is refused for good.

#include <cerrno>
#include <cstdint>

using HCHANNEL = struct QoltOpaqueChannel*;

/// Decides a channel's queue sizes and whether it is secured; numbers without a name are valid too.
enum CHANNELPURPOSE : std::uint32_t {
    ChannelPurposeDefault = 0,
    ChannelPurposeCredentialCheck = 1,
    ChannelPurposeStatusQuery = 8, ///< never secured
};

/// Runs at the end of every (re)opening of a channel and may exchange packets on it. 0 is success.
using QoltInitCallback = int (*)(HCHANNEL channel, void* context);

extern "C" {

/// Calls nest, and touch no device: a missing driver shows at the first exchange. Always 0.
int QoltInitialize(void* reserved);
/// The last call closes every channel still open and forgets the registered credentials, and why Wexo
/// was given up (wexoaway.h).
void QoltTerminate();

/// The device is opened, secured and logged in by the channel's first exchange.
int QoltCreate(HCHANNEL* channel);
int QoltCreateSpecial(HCHANNEL* channel, CHANNELPURPOSE purpose);
int QoltClose(HCHANNEL channel);

/// Sends `request`, whose header gives its length, and waits for the reply with its sequence number.
/// On success `response` holds as many bytes as its header says. A time-out of 0 is the channel's.
int QoltPacketExchange(HCHANNEL channel, const void* request, void* response, int responseBufferLength);
int QoltPacketExchangeSpecifyTimeout(HCHANNEL channel, const void* request, void* response,
                                     int responseBufferLength, int timeoutMs);

/// The halves of an exchange, without sequence matching or recovery. An error reply is received with 0.
int QoltSend(HCHANNEL channel, const void* packet);
int QoltRecv(HCHANNEL channel, void* packet, int bufferLength);
int QoltRecvSpecifyTimeout(HCHANNEL channel, void* packet, int bufferLength, int timeoutMs);

/// 1 when the channel has no device or is broken, 0 when it is ready, else an error number.
int QoltNeedsReset(HCHANNEL channel);
/// 1 when the channel's last receive failed because a protected reply did not open (a damaged packet, which
/// the exchange reports as EACCES or EPROTO), 0 otherwise, else an error number.
int QoltWasReplyDamaged(HCHANNEL channel);
/// Reopens the channel when it needs it, or always with `force`.
int QoltReset(HCHANNEL channel);
int QoltResetSpecial(HCHANNEL channel, int force);
/// Reopens and pings until the processor answers, for at most `seconds` (60 when 0).
int QoltResetAndVerify(HCHANNEL channel, int seconds);
/// The failure of the last command exchange that a reset and verify then carried through, and forgets
/// it; 0 when there was none since the last call. A repaired exchange answers as a sound one would, so
/// only this tells that a reply did not come, or came unsound, and cost its wait.
int QoltTakeRepairedFailure();
/// Called by the command layer when its reset and verify has carried an exchange through.
void QoltNoteRepairedFailure(int status);
/// The result of the process's failed reset and verify, 0 while none has failed. Each would cost a minute
/// or more again, so from then on every exchange, open and reset of any channel fails at once with it,
/// until QoltForgetOutage(). It is kept in the memory of wexoaway.h, as a lost channel.
int QoltGetOutage();
/// Forgets whatever made Wexo away but a refused login (ForgetWexoAway without loginToo).
void QoltForgetOutage();
/// Safe in a signal handler: from now on the process waits for no processor that does not answer at
/// once. A reset and verify gives up after its first try, and a receive after its first poll.
void QoltStopWaiting();
bool QoltIsStopWaiting();
int QoltPing(HCHANNEL channel);

int QoltGetDefaultRecvTimeout(unsigned* timeoutMs);
int QoltSetDefaultRecvTimeout(int timeoutMs);
int QoltGetRecvTimeout(HCHANNEL channel, unsigned* timeoutMs);
/// 0 selects the default.
int QoltSetRecvTimeout(HCHANNEL channel, int timeoutMs);
/// With auto-reset on, an exchange reopens a broken channel and repeats itself once. Off at first.
int QoltGetAutoReset(HCHANNEL channel, unsigned* enabled);
int QoltSetAutoReset(HCHANNEL channel, unsigned enabled);
/// The event is only stored: no wait can be aborted on this platform.
void QoltSetAbortEvent(HCHANNEL channel, std::uint64_t event);
int QoltSetInitCallback(HCHANNEL channel, QoltInitCallback callback, void* context);

enum QoltSecuritySupport : int {
    QoltSecurityUndetermined = 0,
    QoltSecurityUnsupported = 1, ///< or disabled
    QoltSecurityOptional = 2,
    QoltSecurityRequired = 3,
};

/// Both give 1 for yes, 0 for no and -1 when the processor could not be asked.
int QoltIsSecuritySupported();
int QoltIsSecurityRequired();
/// A QoltSecuritySupport.
int QoltGetSecuritySupport();
/// Channels opened from now on, until the last QoltTerminate, run in the clear.
void QoltDisableSecurity();
}

namespace QOLT {

class PACKET;

/// Keeps the channel module initialised for as long as it lives.
class ModuleUse
{
public:
    ModuleUse() { QoltInitialize(nullptr); }
    ~ModuleUse() { QoltTerminate(); }
    ModuleUse(const ModuleUse&) = delete;
    ModuleUse& operator=(const ModuleUse&) = delete;
};

/// A channel handle with the result of the last operation on it.
class Channel
{
public:
    Channel() = default;
    /// Creates and owns a channel; the module must be initialised. LastStatus tells the result.
    explicit Channel(CHANNELPURPOSE purpose) { Create(purpose); }
    /// Uses a channel that stays the caller's.
    explicit Channel(HCHANNEL borrowed) : m_handle(borrowed) {}
    ~Channel() { Close(); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    /// Closes the present channel, then creates one that this object owns.
    int Create(CHANNELPURPOSE purpose);
    /// 0 without a handle; EOPNOTSUPP for a borrowed one, which stays open.
    int Close();

    HCHANNEL Handle() const { return m_handle; }
    int LastStatus() const { return m_lastStatus; }
    void SetLastStatus(int status) { m_lastStatus = status; }

    /// Gives the packet the process's next sequence number, which is never 0 or 0xFFFF.
    static void UpdateSequenceNumber(PACKET* packet);

private:
    HCHANNEL m_handle = nullptr;
    int m_lastStatus = 0;
    bool m_ownsHandle = false;
};

} // namespace QOLT
