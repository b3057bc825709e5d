#pragma once

// Stand-ins for a processor that misbehaves, and packets written out by hand.

#include "qolt.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace peer {

using Bytes = std::string;
using Packets = std::vector<Bytes>;

/// "0a 00 ff" as three bytes.
Bytes hex(const std::string& digits);
Bytes u16(unsigned value);
Bytes u32(std::uint32_t value);
unsigned u16At(const Bytes& packet, std::size_t offset);
std::uint32_t u32At(const Bytes& packet, std::size_t offset);
unsigned commandOf(const Bytes& packet);

using Fields = std::vector<std::pair<std::size_t, Bytes>>;

Bytes with(Bytes packet, const Fields& fields);
/// `size` zero bytes with the fields laid over them.
Bytes packet(std::size_t size, const Fields& fields);
/// A reply of `size` bytes with the request's sequence number, command and service.
Bytes replyTo(const Bytes& request, std::size_t size, const Fields& fields = {});
Bytes errorReplyTo(const Bytes& request, std::uint32_t code);
/// Bytes that do not repeat at any chunk size.
Bytes noise(std::size_t size);

std::string deviceName(int index);
void removeDevices();

/// Takes the place of the channel devices, and answers from a thread of its own.
class Devices
{
public:
    using Handler = std::function<Packets(const Bytes& request)>;

    virtual ~Devices();

    /// What the host has sent so far.
    Packets requests();
    void forgetRequests();
    int openCount();
    /// Breaks every open channel.
    void disconnect();
    /// Hangs each of the next `count` channels up before the host's open returns, as a processor that
    /// restarts does.
    void refuseOpens(int count);

protected:
    Devices() = default;
    void start(int deviceCount);
    void stop();
    virtual void onOpen(int /*device*/) {}
    virtual Packets answer(int device, const Bytes& request) = 0;

    std::mutex m_mutex;

private:
    void serve();
    void serveDevice(std::size_t device, bool isOpening);

    std::vector<int> m_listeners;
    std::vector<int> m_connections;
    int m_stopEvent = -1;
    int m_openCount = 0;
    int m_opensToRefuse = 0;
    Packets m_requests;
    std::thread m_thread;
};

/// A processor of generation 4, so without security, whose other answers the test writes.
class Script : public Devices
{
public:
    explicit Script(int deviceCount = 3) { start(deviceCount); }
    ~Script() override { stop(); }

    /// Pings are answered anyway, and status queries unless `alsoStatus`. Forgets the requests so far.
    void answerWith(Handler handler, bool alsoStatus = false);
    /// Answers every request with replyTo.
    void answerWith(std::size_t size, Fields fields = {}, bool alsoStatus = false);
    /// The requests that reached the handler.
    Packets handled();

private:
    Packets answer(int device, const Bytes& request) override;

    Handler m_handler;
    bool m_handlesStatus = false;
    Packets m_handled;
};

/// Stands between the host and the simulated processor, and may change the replies.
class Relay : public Devices
{
public:
    using Tamperer = std::function<Packets(const Bytes& reply)>;

    Relay();
    ~Relay() override;

    /// Applies to the replies to `command`, until the next call.
    void tamper(unsigned command, Tamperer tamperer);
    void passEverything() { tamper(0, nullptr); }

private:
    void onOpen(int device) override;
    Packets answer(int device, const Bytes& request) override;

    std::vector<int> m_upstream;
    unsigned m_command = 0;
    Tamperer m_tamperer;
};

/// Sends the information request, which needs a login where the processor asks for one.
int askForInformation(HCHANNEL channel, int timeoutMs = 0);
int useLogin(const char* userName, const char* password);

/// Switches the library's debug log on while it lives.
class DebugLog
{
public:
    DebugLog();
    ~DebugLog();
    std::string text() const;
};

} // namespace peer
