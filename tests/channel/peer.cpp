#include "peer.h"

#include "debugprint.h"
#include "qoltcredentials.h"
#include "qoltpacket.h"
#include "sim.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <random>
#include <sstream>

namespace peer {
namespace {

constexpr int RealDeviceCount = 24;
constexpr int RelayedDeviceCount = 3;
constexpr char DebugLogPath[] = "/tmp/channel-debug.log";

int socketAt(const std::string& path, int (*attach)(int, const sockaddr*, socklen_t))
{
    sockaddr_un address = {AF_UNIX, {}};
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (attach(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("no socket at " + path);
    return fd;
}

/// The simulated processor's word that a channel is set up.
constexpr char ChannelReady = 1;

/// Empty once the other side has closed.
Bytes receive(int fd)
{
    Bytes bytes(8192, '\0');
    bytes.resize(std::max<ssize_t>(recv(fd, bytes.data(), bytes.size(), 0), 0));
    return bytes;
}

void closeSocket(int& fd)
{
    if (fd >= 0)
        close(std::exchange(fd, -1));
}

std::string upstreamName(int device)
{
    return deviceName(device) + ".processor";
}

} // namespace

Bytes hex(const std::string& digits)
{
    Bytes bytes;
    std::istringstream words(digits);
    for (unsigned byte = 0; words >> std::hex >> byte;)
        bytes += static_cast<char>(byte);
    return bytes;
}

Bytes u16(unsigned value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8)};
}

Bytes u32(std::uint32_t value)
{
    return u16(value) + u16(value >> 16);
}

unsigned u16At(const Bytes& packet, std::size_t offset)
{
    return std::uint8_t(packet.at(offset)) | std::uint8_t(packet.at(offset + 1)) << 8;
}

std::uint32_t u32At(const Bytes& packet, std::size_t offset)
{
    return u16At(packet, offset) | u16At(packet, offset + 2) << 16;
}

unsigned commandOf(const Bytes& packet)
{
    return u16At(packet, 4);
}

Bytes with(Bytes packet, const Fields& fields)
{
    for (const auto& [offset, bytes] : fields)
        packet.replace(offset, bytes.size(), bytes);
    return packet;
}

Bytes packet(std::size_t size, const Fields& fields)
{
    return with(Bytes(size, '\0'), fields);
}

Bytes replyTo(const Bytes& request, std::size_t size, const Fields& fields)
{
    return with(packet(size, {{0, u16(size)}, {2, request.substr(2, 5)}}), fields);
}

Bytes errorReplyTo(const Bytes& request, std::uint32_t code)
{
    return replyTo(request, 12, {{4, u16(0xFFFF)}, {8, u32(code)}});
}

Bytes noise(std::size_t size)
{
    Bytes bytes(size, '\0');
    std::minstd_rand random(size);
    for (char& byte : bytes)
        byte = static_cast<char>(random() >> 8);
    return bytes;
}

std::string deviceName(int index)
{
    return "/vmfs/devices/char/vmkdriver/zqvwexo-d0ccb" + std::to_string(index);
}

void removeDevices()
{
    for (int index = 0; index < RealDeviceCount; ++index)
        unlink(deviceName(index).c_str());
}

void Devices::start(int deviceCount)
{
    removeDevices();
    for (int index = 0; index < deviceCount; ++index) {
        m_listeners.push_back(socketAt(deviceName(index), bind));
        listen(m_listeners.back(), SOMAXCONN);
    }
    m_connections.assign(deviceCount, -1);
    m_stopEvent = eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { serve(); });
}

void Devices::stop()
{
    eventfd_write(m_stopEvent, 1);
    m_thread.join();
}

Devices::~Devices()
{
    for (int& fd : m_listeners)
        closeSocket(fd);
    for (int& fd : m_connections)
        closeSocket(fd);
    closeSocket(m_stopEvent);
}

void Devices::serve()
{
    for (;;) {
        // Devices are exclusive, so a new connection can wait until the one before has ended.
        std::vector<pollfd> watched;
        for (std::size_t device = 0; device < m_listeners.size(); ++device)
            watched.push_back(
                {m_connections[device] >= 0 ? m_connections[device] : m_listeners[device], POLLIN, 0});
        watched.push_back({m_stopEvent, POLLIN, 0});
        ppoll(watched.data(), watched.size(), nullptr, nullptr);
        if (watched.back().revents != 0)
            return;
        for (std::size_t device = 0; device < m_listeners.size(); ++device) {
            if (watched[device].revents != 0)
                serveDevice(device, watched[device].fd == m_listeners[device]);
        }
    }
}

void Devices::serveDevice(std::size_t device, bool isOpening)
{
    const std::lock_guard lock(m_mutex);
    int& connection = m_connections[device];
    if (isOpening) {
        connection = accept4(m_listeners[device], nullptr, nullptr, SOCK_CLOEXEC);
        ++m_openCount;
        onOpen(device);
        // The simulated server's open waits for this word that the channel is set up.
        if (m_opensToRefuse > 0) {
            --m_opensToRefuse;
            closeSocket(connection);
        } else {
            send(connection, &ChannelReady, sizeof ChannelReady, MSG_NOSIGNAL);
        }
        return;
    }
    const Bytes request = receive(connection);
    if (request.empty())
        return closeSocket(connection);
    m_requests.push_back(request);
    for (const Bytes& reply : answer(device, request))
        send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
}

void Devices::refuseOpens(int count)
{
    const std::lock_guard lock(m_mutex);
    m_opensToRefuse = count;
}

Packets Devices::requests()
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void Devices::forgetRequests()
{
    const std::lock_guard lock(m_mutex);
    m_requests.clear();
}

int Devices::openCount()
{
    const std::lock_guard lock(m_mutex);
    return m_openCount;
}

void Devices::disconnect()
{
    const std::lock_guard lock(m_mutex);
    for (const int connection : m_connections)
        shutdown(connection, SHUT_RDWR);
}

void Script::answerWith(Handler handler, bool alsoStatus)
{
    const std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
    m_handlesStatus = alsoStatus;
    m_handled.clear();
}

void Script::answerWith(std::size_t size, Fields fields, bool alsoStatus)
{
    answerWith([=](const Bytes& request) { return Packets{replyTo(request, size, fields)}; }, alsoStatus);
}

Packets Script::handled()
{
    const std::lock_guard lock(m_mutex);
    return m_handled;
}

Packets Script::answer(int /*device*/, const Bytes& request)
{
    if (commandOf(request) == 0x0FFF)
        return {request};
    if (commandOf(request) == 0x0002 && !m_handlesStatus)
        return {replyTo(request, 100, {{68, hex("06")}, {71, hex("04")}})};
    m_handled.push_back(request);
    return m_handler ? m_handler(request) : Packets{replyTo(request, 12)};
}

Relay::Relay() : m_upstream(RelayedDeviceCount, -1)
{
    for (int device = 0; device < RelayedDeviceCount; ++device)
        std::filesystem::rename(deviceName(device), upstreamName(device));
    start(RelayedDeviceCount);
}

Relay::~Relay()
{
    stop();
    for (int& fd : m_upstream)
        closeSocket(fd);
}

void Relay::tamper(unsigned command, Tamperer tamperer)
{
    const std::lock_guard lock(m_mutex);
    m_command = command;
    m_tamperer = std::move(tamperer);
}

void Relay::onOpen(int device)
{
    closeSocket(m_upstream[device]);
    m_upstream[device] = socketAt(upstreamName(device), connect);
    // The processor's word that the channel is set up is for the host's open, which has it from here.
    receive(m_upstream[device]);
}

Packets Relay::answer(int device, const Bytes& request)
{
    send(m_upstream[device], request.data(), request.size(), MSG_NOSIGNAL);
    const Bytes reply = receive(m_upstream[device]);
    return m_tamperer && commandOf(request) == m_command ? m_tamperer(reply) : Packets{reply};
}

int askForInformation(HCHANNEL channel, int timeoutMs)
{
    QOLT::PacketBuffer<8> request(0, 0x0124);
    QOLT::Channel::UpdateSequenceNumber(&request);
    // On the heap and no larger than announced, so that the sanitizer sees any byte too many.
    std::vector<char> reply(24);
    return QoltPacketExchangeSpecifyTimeout(channel, request.Bytes(), reply.data(), reply.size(), timeoutMs);
}

int useLogin(const char* userName, const char* password)
{
    const CREDENTIALS credentials = {CredentialsPlain, userName, password};
    return QoltUseCredentials(&credentials);
}

DebugLog::DebugLog()
{
    unlink(DebugLogPath);
    _DebugPrintInitialize(nullptr, DebugLogPath, nullptr);
}

DebugLog::~DebugLog()
{
    _DebugPrintTerminate();
}

std::string DebugLog::text() const
{
    return sim::readFile(DebugLogPath);
}

} // namespace peer
