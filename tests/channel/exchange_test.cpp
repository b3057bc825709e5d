#include "peer.h"
#include "qoltpacket.h"
#include "sim.h"

#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>

using namespace peer;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

struct Exchange : testing::Test
{
    Script processor;
    QOLT::ModuleUse module;
    QOLT::Channel channel{ChannelPurposeDefault};
    HCHANNEL handle = channel.Handle();
};

Bytes strayReplyTo(const Bytes& request)
{
    return replyTo(request, 12, {{2, u16(u16At(request, 2) + 1)}});
}

TEST_F(Exchange, StatusQueryAndPingOnTheWire)
{
    ASSERT_EQ(QoltPing(handle), 0);
    EXPECT_THAT(processor.requests(), ElementsAre(hex("08 00 01 ff 02 00 00 00"),
                                                  hex("10 00 ee ff ff 0f 00 00 00 00 00 00 00 00 00 00")));
}

TEST_F(Exchange, EachKindOfReplyGivesItsCode)
{
    using Request = const Bytes&;
    const struct
    {
        const char* what;
        int expected;
        Script::Handler answer;
    } cases[] = {
        {"sound", 0, [](Request r) { return Packets{replyTo(r, 24)}; }},
        {"denied", EACCES, [](Request r) { return Packets{errorReplyTo(r, 0xFFFF0004)}; }},
        {"other error", ENOEXEC, [](Request r) { return Packets{errorReplyTo(r, 0xFFFF0005)}; }},
        {"cut error", ENOEXEC, [](Request r) { return Packets{errorReplyTo(r, 0xFFFF0004).substr(0, 11)}; }},
        {"runt", EPROTO, [](Request r) { return Packets{r.substr(0, 7)}; }},
        {"too long", ERANGE, [](Request r) { return Packets{replyTo(r, 25)}; }},
        {"high length bits", ERANGE,
         [](Request r) {
             return Packets{replyTo(r, 24, {{0, u16(0x4018)}})};
         }},
        {"incomplete", EPROTO, [](Request r) { return Packets{replyTo(r, 24).substr(0, 23)}; }},
        {"length below header", EPROTO,
         [](Request r) {
             return Packets{replyTo(r, 24, {{0, u16(7)}})};
         }},
        {"two strays", 0,
         [](Request r) {
             return Packets{strayReplyTo(r), strayReplyTo(r), replyTo(r, 24)};
         }},
        {"three strays", EPROTO, [](Request r) { return Packets(3, strayReplyTo(r)); }},
    };
    for (const auto& [what, expected, answer] : cases) {
        processor.answerWith(answer);
        EXPECT_EQ(askForInformation(handle), expected) << what;
    }
}

TEST_F(Exchange, ABrokenChannelWaitsForAResetUnlessThatIsAutomatic)
{
    ASSERT_EQ(askForInformation(handle), 0);
    processor.disconnect();
    EXPECT_EQ(askForInformation(handle), EPIPE);
    EXPECT_EQ(QoltNeedsReset(handle), 1);
    EXPECT_EQ(askForInformation(handle), EPIPE);
    EXPECT_EQ(QoltReset(handle), 0);
    EXPECT_EQ(askForInformation(handle), 0);

    QoltSetAutoReset(handle, 1);
    processor.disconnect();
    EXPECT_EQ(askForInformation(handle), 0);
    EXPECT_EQ(QoltNeedsReset(handle), 0);
}

TEST_F(Exchange, TheOnlyFreeDeviceCanBeReopenedButNotShared)
{
    const QOLT::Channel second(ChannelPurposeDefault), third(ChannelPurposeDefault),
        fourth(ChannelPurposeDefault);
    for (HCHANNEL each : {handle, second.Handle(), third.Handle()})
        ASSERT_EQ(QoltPing(each), 0);

    EXPECT_EQ(QoltPing(fourth.Handle()), ENOENT);
    EXPECT_EQ(QoltResetAndVerify(fourth.Handle(), 5), ETIMEDOUT);
    // One failed verification is as much as a process waits for: every channel fails at once after it.
    EXPECT_EQ(QoltGetOutage(), ETIMEDOUT);
    EXPECT_EQ(QoltPing(handle), ETIMEDOUT);
    EXPECT_EQ(QoltResetAndVerify(handle, 5), ETIMEDOUT);

    QoltForgetOutage();
    EXPECT_EQ(QoltResetAndVerify(handle, 5), 0);
}

// A process that is to end stays so, so the test ends one of its own.
TEST_F(Exchange, AProcessThatIsToEndWaitsForASilentProcessorOnce)
{
    processor.answerWith([](const Bytes&) { return Packets{}; });
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QoltStopWaiting();
        const auto timedAsk = [&] {
            const auto start = std::chrono::steady_clock::now();
            const int status = askForInformation(handle, 1000);
            return std::pair{status, std::chrono::steady_clock::now() - start};
        };
        const auto [first, firstTook] = timedAsk();
        const auto [second, secondTook] = timedAsk();
        _exit((first != EAGAIN || firstTook < 5s ? 1 : 0) | (second != EAGAIN || secondTook > 1s ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the first silence was not waited for; 2: the second one was";
    // A process that goes on waits as long as before.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(askForInformation(handle, 1000), EAGAIN);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(Exchange, SendAndReceiveHandOverEvenAnErrorReply)
{
    processor.answerWith([](const Bytes& request) { return Packets{errorReplyTo(request, 7)}; });
    Bytes reply(12, '\0');
    ASSERT_EQ(QoltSend(handle, hex("08 00 34 12 24 01 00 00").data()), 0);
    ASSERT_EQ(QoltRecv(handle, reply.data(), reply.size()), 0);
    EXPECT_EQ(reply, hex("0c 00 34 12 ff ff 00 00 07 00 00 00"));
    EXPECT_EQ(QoltSend(handle, hex("07 00 34 12 24 01 00 00").data()), EINVAL);
}

TEST_F(Exchange, TheInitCallbackMayExchangeButNotReset)
{
    int outcome = 5;
    const auto callback = [](HCHANNEL own, void* context) {
        EXPECT_EQ(QoltPing(own), 0);
        EXPECT_EQ(QoltReset(own), EINVAL);
        return *static_cast<int*>(context);
    };
    QoltSetInitCallback(handle, callback, &outcome);

    EXPECT_EQ(askForInformation(handle), EPIPE);
    EXPECT_EQ(QoltNeedsReset(handle), 1);
    outcome = EACCES;
    EXPECT_EQ(askForInformation(handle), EACCES);
    outcome = 0;
    EXPECT_EQ(askForInformation(handle), 0);
}

TEST_F(Exchange, ASecondThreadWaitsUntilThePreparationIsOver)
{
    std::future<int> intruder;
    const auto callback = [](HCHANNEL own, void* context) {
        auto& other = *static_cast<std::future<int>*>(context);
        other = std::async(std::launch::async, [own] { return askForInformation(own); });
        const auto finished = [&] { return other.wait_for(0s) == std::future_status::ready; };
        EXPECT_FALSE(sim::waitUntil(finished, 300ms));
        return 0;
    };
    QoltSetInitCallback(handle, callback, &intruder);

    EXPECT_EQ(askForInformation(handle), 0);
    EXPECT_EQ(intruder.get(), 0);
}

TEST_F(Exchange, ABorrowedChannelIsLeftOpen)
{
    EXPECT_EQ(QOLT::Channel(handle).Close(), EOPNOTSUPP);
    EXPECT_EQ(QoltPing(handle), 0);
}

TEST(ChannelModule, RefusesHandlesThatOutlivedTheirChannel)
{
    HCHANNEL stale = nullptr;
    EXPECT_EQ(QoltCreate(&stale), EILSEQ);
    {
        const QOLT::ModuleUse module;
        ASSERT_EQ(QoltCreate(&stale), 0);
        QOLT::ModuleUse();
        ASSERT_EQ(QoltPing(stale), 0) << "an inner termination must close nothing";
    }
    EXPECT_EQ(QoltPing(stale), EILSEQ);

    const QOLT::ModuleUse module;
    const QOLT::Channel successor(ChannelPurposeDefault);
    EXPECT_EQ(QoltPing(stale), EINVAL);
    EXPECT_EQ(QoltClose(stale), EINVAL);
    EXPECT_EQ(QoltPing(successor.Handle()), 0);
}

TEST(ChannelModule, SequenceNumbersSkipZeroAndAllOnes)
{
    QOLT::PacketBuffer<8> request;
    do
        QOLT::Channel::UpdateSequenceNumber(&request);
    while (request.U16(2) != 0xFFFE);
    QOLT::Channel::UpdateSequenceNumber(&request);
    EXPECT_EQ(request.U16(2), 1);
}

} // namespace
