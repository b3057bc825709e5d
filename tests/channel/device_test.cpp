#include "gorvci.h"
#include "peer.h"

#include <gmock/gmock.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <set>

using namespace peer;

// A socket cannot play a busy driver or one without poll, so the linker routes these calls through here.
namespace {

struct Driver
{
    int pollError = 0;
    int readError = 0;
    int busyWrites = 0;
    int reads = 0;
    int writes = 0;
    int polls = 0;
    int lastPollTimeoutMs = -1;
};

thread_local Driver driver;

int failWith(int error)
{
    errno = error;
    return -1;
}

} // namespace

extern "C" {
decltype(poll) __real_poll;
decltype(read) __real_read;
decltype(write) __real_write;

int __wrap_poll(pollfd* watched, nfds_t count, int timeout)
{
    ++driver.polls;
    driver.lastPollTimeoutMs = timeout;
    return driver.pollError != 0 ? failWith(driver.pollError) : __real_poll(watched, count, timeout);
}

ssize_t __wrap_read(int fd, void* buffer, size_t size)
{
    ++driver.reads;
    return driver.readError != 0 ? failWith(driver.readError) : __real_read(fd, buffer, size);
}

ssize_t __wrap_write(int fd, const void* buffer, size_t size)
{
    return ++driver.writes <= driver.busyWrites ? failWith(EBUSY) : __real_write(fd, buffer, size);
}
}

namespace {

struct Device : testing::Test
{
    ~Device() override
    {
        driver = {};
        for (GorvCi* handle : opened)
            GorvCiClose(handle);
        GorvCiTerminate();
    }

    int open()
    {
        GorvCi* handle = nullptr;
        const int status = GorvCiCreate(0, &handle, 2, 4096, 2, 4096, 0);
        if (handle != nullptr)
            opened.push_back(handle);
        return status;
    }

    int receive(std::uint32_t timeoutMs)
    {
        char buffer[8];
        int status = 0;
        driver.reads = 0;
        EXPECT_EQ(GorvCiRecv(opened.at(0), buffer, sizeof buffer, &status, &timeoutMs), 0U);
        return status;
    }

    std::vector<GorvCi*> opened;
};

TEST_F(Device, OpensEachDeviceBelowTheFirstGapOnce)
{
    std::filesystem::remove(deviceName(2));
    ASSERT_EQ(GorvCiInitialize(nullptr), 0);

    ASSERT_EQ(open(), 0);
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(open(), 12);
    EXPECT_EQ(
        (std::set{GorvCiGetChannelNumber(opened[0], nullptr), GorvCiGetChannelNumber(opened[1], nullptr)}),
        (std::set{0, 1}));
}

TEST_F(Device, SendsPacketsOfEightTo4096BytesOnly)
{
    GorvCiInitialize(nullptr);
    ASSERT_EQ(open(), 0);
    const Bytes bytes(4097, '\0');
    for (const auto& [length, expected] : {std::pair{7, 39}, {8, 0}, {4096, 0}, {4097, 39}}) {
        int status = -1;
        EXPECT_EQ(GorvCiSend(opened[0], bytes.data(), length, &status), expected == 0 ? length : 0U);
        EXPECT_EQ(status, expected) << length;
    }
}

TEST_F(Device, WithoutPollTheTimeOutBecomesANumberOfReads)
{
    GorvCiInitialize(nullptr);
    driver.pollError = ENOSYS;
    ASSERT_EQ(open(), 0);
    driver.readError = EAGAIN;
    for (const auto& [timeoutMs, reads] : {std::pair{0, 1}, {1999, 1}, {6000, 4}}) {
        EXPECT_EQ(receive(timeoutMs), 21);
        EXPECT_EQ(driver.reads, reads) << timeoutMs;
    }
    driver.readError = EIO;
    EXPECT_EQ(receive(6000), 38);
}

TEST_F(Device, AChannelHungUpAtThePollCheckSaysNothingOfPoll)
{
    Script processor(1);
    processor.refuseOpens(1);
    GorvCiInitialize(nullptr);
    ASSERT_EQ(open(), 0);
    GorvCiClose(opened.front());
    opened.clear();

    // With poll, one wait covers the whole time-out; without, each read waits as long as the driver's.
    ASSERT_EQ(open(), 0);
    const Bytes ping = packet(8, {{0, u16(8)}, {2, u16(0xFFEE)}, {4, u16(0x0FFF)}});
    int status = -1;
    ASSERT_EQ(GorvCiSend(opened.front(), ping.data(), ping.size(), &status), ping.size());
    char echo[8];
    const std::uint32_t timeoutMs = 2500;
    driver.polls = 0;
    EXPECT_EQ(GorvCiRecv(opened.front(), echo, sizeof echo, &status, &timeoutMs), sizeof echo);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(driver.polls, 1);
    EXPECT_EQ(driver.lastPollTimeoutMs, 2500);
}

TEST_F(Device, NoReadWaitsBeyondItsTimeOutWhateverThePollCheckFound)
{
    GorvCiInitialize(nullptr);
    driver.pollError = ENOSYS;
    ASSERT_EQ(open(), 0);
    driver.pollError = 0;
    EXPECT_EQ(receive(1999), 21);
    EXPECT_EQ(driver.reads, 0);
}

TEST_F(Device, ASignalDoesNotTurnAWaitIntoAnEndlessRead)
{
    GorvCiInitialize(nullptr);
    ASSERT_EQ(open(), 0);
    driver = {/*pollError=*/EINTR, /*readError=*/EIO};
    EXPECT_EQ(receive(6000), 21);
    EXPECT_EQ(driver.reads, 0);
}

TEST_F(Device, ABusyOneIsTriedElevenTimesAndThenNeedsAReset)
{
    const QOLT::ModuleUse module;
    const QOLT::Channel channel(ChannelPurposeDefault);
    ASSERT_EQ(QoltPing(channel.Handle()), 0);

    driver = {0, 0, /*busyWrites=*/10};
    EXPECT_EQ(QoltPing(channel.Handle()), 0);
    driver = {0, 0, /*busyWrites=*/11};
    EXPECT_EQ(QoltPing(channel.Handle()), EBUSY);
    EXPECT_EQ(QoltPing(channel.Handle()), EPIPE);
    EXPECT_EQ(QoltReset(channel.Handle()), 0);
    EXPECT_EQ(QoltPing(channel.Handle()), 0);
}

} // namespace
