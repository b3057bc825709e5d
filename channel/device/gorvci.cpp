#include "gorvci.h"

#include "debuglog.h"
#include "zqvsrvtext.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

struct GorvCi
{
    struct Queue
    {
        std::uint64_t count = 0;
        std::uint64_t size = 0;
    };

    std::uint32_t signature = 0;
    Queue send;
    Queue receive;
    std::uint32_t priority = 0;
    int descriptor = -1;
    int channel = -1;
};

namespace {

constexpr int MaxDevices = 24;
constexpr std::uint32_t LiveSignature = 0x7672'6F47; // "Gorv"
/// A driver without poll waits this long inside each read before it gives EAGAIN.
constexpr std::uint32_t DriverReadWaitMs = 2000;
/// The driver sets a channel up, and tears it down, after the system call has returned.
constexpr auto DriverSettleTime = 1ms;

enum class PollSupport { Unknown, Present, Absent };

std::atomic<int> g_initCount{0};
std::atomic<int> g_deviceCount{0};
std::atomic<PollSupport> g_pollSupport{PollSupport::Unknown};

std::string DeviceName(int index)
{
    return WUFormatA("/vmfs/devices/char/vmkdriver/zqvwexo-d0ccb%d", index);
}

int CountDevices()
{
    int count = 0;
    struct stat ignored = {};
    while (count < MaxDevices && stat(DeviceName(count).c_str(), &ignored) == 0)
        ++count;
    return count;
}

void SeedRandomGenerator()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    std::srand(static_cast<unsigned>(now.tv_usec));
}

bool IsLive(const GorvCi* handle)
{
    return handle != nullptr && handle->signature == LiveSignature;
}

int PollForInput(int descriptor, std::uint32_t timeoutMs)
{
    pollfd request = {descriptor, POLLIN, 0};
    return poll(&request, 1, static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX)));
}

/// Starts at a random device, so that the programs of a host spread over the channels.
int OpenFreeDevice(GorvCi& handle, int deviceCount)
{
    const int first =
        static_cast<int>(std::int64_t{deviceCount} * std::rand() / (std::int64_t{RAND_MAX} + 1));
    for (int tried = 0; tried < deviceCount; ++tried) {
        handle.channel = (first + tried) % deviceCount;
        const std::string name = DeviceName(handle.channel);
        // A child process that inherited the descriptor would keep the exclusive device busy.
        handle.descriptor = open(name.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
        if (handle.descriptor >= 0)
            return GorvCiSuccess;

        const int error = errno;
        if (error == EACCES) {
            DEBUG_ERROR("GorvCiCreate: Access denied to %s", name.c_str());
            return GorvCiAccessDenied;
        }
        if (error != EBUSY)
            DEBUG_WARNING("GorvCiCreate: Error %d while trying to open %s", error, name.c_str());
    }
    DEBUG_ERROR("GorvCiCreate: No channel available");
    return GorvCiAllInUse;
}

/// A driver without poll reports a fresh, empty channel as readable, or has no such call. A channel that
/// the processor hung up at once, or a poll that failed for another reason, says nothing about the driver:
/// the next open asks again.
void ProbePollSupportOnce(int descriptor)
{
    if (g_pollSupport != PollSupport::Unknown)
        return;
    pollfd request = {descriptor, POLLIN, 0};
    const int ready = poll(&request, 1, 0);
    if (ready == 0) {
        g_pollSupport = PollSupport::Present;
        DEBUG_DETAIL("GorvCiCreate: Will use poll() system call");
    } else if ((ready > 0 && (request.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
               || (ready < 0 && errno == ENOSYS)) {
        g_pollSupport = PollSupport::Absent;
    }
}

std::size_t Report(int* status, GorvCiStatus result, ssize_t byteCount = 0)
{
    if (status != nullptr)
        *status = result;
    return static_cast<std::size_t>(byteCount);
}

std::size_t ReadPacket(int descriptor, void* buffer, std::size_t length, int* status)
{
    if (const ssize_t count = read(descriptor, buffer, length); count >= 0)
        return Report(status, GorvCiSuccess, count);
    return Report(status, errno == EAGAIN || errno == EINTR ? GorvCiNothingToRead : GorvCiIoError);
}

/// A driver without poll waits inside each read and gives EAGAIN after that wait; its poll reports the
/// channel readable at once, or fails. A driver that was taken for one without poll would block that read
/// without end, so each attempt first waits for input, no longer than the driver's own read would.
std::size_t ReadWithoutPoll(int descriptor, void* buffer, std::size_t length, std::uint32_t timeoutMs,
                            int* status)
{
    const std::uint32_t attemptWaitMs = std::min(timeoutMs, DriverReadWaitMs);
    for (std::uint32_t attempts = timeoutMs / DriverReadWaitMs + 1; attempts > 0; --attempts) {
        if (const int ready = PollForInput(descriptor, attemptWaitMs);
            ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        const std::size_t count = ReadPacket(descriptor, buffer, length, status);
        if (*status != GorvCiNothingToRead)
            return count;
    }
    return Report(status, GorvCiNothingToRead);
}

} // namespace

int GorvCiInitialize(void* /*reserved*/)
{
    if (const int count = ++g_initCount; count != 1) {
        DEBUG_DETAIL("GorvCiInitialize: Init count = %d", count);
    } else if (g_deviceCount = CountDevices(); g_deviceCount > 0) {
        DEBUG_INFO("GorvCiInitialize: zqvwexo supports %d channels", g_deviceCount.load());
        SeedRandomGenerator();
    }

    if (g_deviceCount == 0) {
        DEBUG_ERROR("GorvCiInitialize: No zqvwexo devices found");
        return GorvCiNoDevice;
    }
    return GorvCiSuccess;
}

void GorvCiTerminate()
{
    const int count = --g_initCount;
    if (count == 0) {
        DEBUG_DETAIL("GorvCiTerminate");
        g_deviceCount = 0;
        g_pollSupport = PollSupport::Unknown;
    } else if (count < 0) {
        ++g_initCount;
        DEBUG_ERROR("GorvCiTerminate: Negative init count!");
    } else {
        DEBUG_DETAIL("GorvCiTerminate: Init count = %d", count);
    }
}

int GorvCiCreate(std::uint32_t /*reserved*/, GorvCi** handle, std::uint64_t sendCount, std::uint64_t sendSize,
                 std::uint64_t recvCount, std::uint64_t recvSize, std::uint32_t priority)
{
    DEBUG_DETAIL("GorvCiCreate: Send = %d/%d, Recv = %d/%d, Priority = %d", static_cast<int>(sendCount),
                 static_cast<int>(sendSize), static_cast<int>(recvCount), static_cast<int>(recvSize),
                 static_cast<int>(priority));
    *handle = nullptr;

    const int deviceCount = g_deviceCount;
    if (deviceCount == 0) {
        DEBUG_ERROR("GorvCiCreate: No zqvwexo devices found");
        return GorvCiNoDevice;
    }
    std::unique_ptr<GorvCi> device(new (std::nothrow) GorvCi);
    if (!device) {
        DEBUG_ERROR("GorvCiCreate: Out of memory");
        return GorvCiOutOfMemory;
    }
    device->send = {sendCount, sendSize};
    device->receive = {recvCount, recvSize};
    device->priority = priority;
    if (const int status = OpenFreeDevice(*device, deviceCount); status != GorvCiSuccess)
        return status;

    ProbePollSupportOnce(device->descriptor);
    std::this_thread::sleep_for(DriverSettleTime);
    device->signature = LiveSignature;
    DEBUG_DETAIL("GorvCiCreate: Channel = %d, Handle = %p", device->channel, device.get());
    *handle = device.release();
    return GorvCiSuccess;
}

int GorvCiOpen(std::uint32_t /*reserved*/, GorvCi** handle)
{
    DEBUG_ERROR("GorvCiOpen: Not implemented");
    *handle = nullptr;
    return GorvCiNotImplemented;
}

int GorvCiClose(GorvCi* handle)
{
    DEBUG_DETAIL("GorvCiClose: Handle = %p", handle);
    if (!IsLive(handle)) {
        DEBUG_ERROR("GorvCiClose: Invalid handle");
        return GorvCiInvalidParameter;
    }
    if (handle->descriptor > STDERR_FILENO) {
        DEBUG_DETAIL("GorvCiClose: Closing channel %d", handle->channel);
        close(handle->descriptor);
        std::this_thread::sleep_for(DriverSettleTime);
    }
    handle->signature = 0;
    delete handle;
    return GorvCiSuccess;
}

std::size_t GorvCiSend(GorvCi* handle, const void* packet, std::size_t length, int* status)
{
    if (!IsLive(handle)) {
        DEBUG_ERROR("GorvCiSend: Invalid handle");
        return Report(status, GorvCiInvalidParameter);
    }
    if (length < GorvCiMinPacketSize || length > GorvCiMaxPacketSize) {
        DEBUG_ERROR("GorvCiSend: Invalid packet size");
        return Report(status, GorvCiInvalidParameter);
    }
    const ssize_t count = write(handle->descriptor, packet, length);
    if (count < 0)
        return Report(status, errno == EBUSY ? GorvCiBusy : GorvCiIoError);
    return Report(status, GorvCiSuccess, count);
}

std::size_t GorvCiRecv(GorvCi* handle, void* buffer, std::size_t length, int* status,
                       const std::uint32_t* timeoutMs)
{
    if (!IsLive(handle)) {
        DEBUG_ERROR("GorvCiRecv: Invalid handle");
        return Report(status, GorvCiInvalidParameter);
    }
    const std::uint32_t timeout = timeoutMs != nullptr ? *timeoutMs : 0;
    int ignored = 0;
    status = status != nullptr ? status : &ignored;
    if (g_pollSupport != PollSupport::Present)
        return ReadWithoutPoll(handle->descriptor, buffer, length, timeout, status);

    // A signal says nothing about the device: reading now could block beyond every time-out.
    const int ready = PollForInput(handle->descriptor, timeout);
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return Report(status, GorvCiNothingToRead);
    return ReadPacket(handle->descriptor, buffer, length, status);
}

int GorvCiGetChannelNumber(GorvCi* handle, int* status)
{
    if (!IsLive(handle)) {
        DEBUG_ERROR("GorvCiGetChannelNumber: Invalid handle");
        Report(status, GorvCiInvalidParameter);
        return -1;
    }
    DEBUG_DETAIL("GorvCiGetChannelNumber: Handle = %p, ChannelNumber = %d", handle, handle->channel);
    Report(status, GorvCiSuccess);
    return handle->channel;
}
