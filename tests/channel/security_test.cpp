#include "peer.h"
#include "qoltcredentials.h"
#include "sim.h"
#include "wexoaway.h"

#include <gmock/gmock.h>
#include <mbedtls/ecdh.h>

#include <algorithm>
#include <chrono>

using namespace peer;
using testing::HasSubstr;

namespace {

constexpr unsigned Status = 0x0002, Login = 0x0078, Information = 0x0124, Certificate = 0x0140,
                   Agreement = 0x0141;

/// When set, the host's next key is picked so that its secret with this point begins with a zero byte.
Bytes pointForShortSecret;

} // namespace

extern "C" {
decltype(mbedtls_ecdh_gen_public) __real_mbedtls_ecdh_gen_public;

int __wrap_mbedtls_ecdh_gen_public(mbedtls_ecp_group* curve, mbedtls_mpi* key, mbedtls_ecp_point* publicPoint,
                                   int (*random)(void*, unsigned char*, size_t), void* generator)
{
    const Bytes point = std::exchange(pointForShortSecret, {});
    if (point.empty())
        return __real_mbedtls_ecdh_gen_public(curve, key, publicPoint, random, generator);

    mbedtls_ecp_keypair step, sum; // for their points, and the number 1
    mbedtls_ecp_keypair_init(&step);
    mbedtls_ecp_keypair_init(&sum);
    mbedtls_ecp_point_read_binary(curve, &step.Q, reinterpret_cast<const unsigned char*>(point.data()),
                                  point.size());
    mbedtls_ecp_copy(&sum.Q, &step.Q);
    mbedtls_mpi_lset(&step.d, 1);
    for (mbedtls_mpi_lset(key, 1); mbedtls_mpi_size(&sum.Q.X) == 48; mbedtls_mpi_add_int(key, key, 1))
        mbedtls_ecp_muladd(curve, &sum.Q, &step.d, &sum.Q, &step.d, &step.Q);
    mbedtls_ecp_keypair_free(&step);
    mbedtls_ecp_keypair_free(&sum);
    return mbedtls_ecp_mul(curve, publicPoint, key, &curve->G, random, generator);
}
}

namespace {

struct Security : testing::Test
{
    void start(int securityState)
    {
        sim::setSecurity(securityState, "admin:secret");
        relay.emplace();
        module.emplace();
        useLogin("admin", "secret");
        handle = channel.emplace(ChannelPurposeDefault).Handle();
    }

    void change(unsigned command, const Fields& fields)
    {
        relay->tamper(command, [=](const Bytes& reply) { return Packets{with(reply, fields)}; });
    }

    void flip(unsigned command, std::size_t offset)
    {
        relay->tamper(command, [=](Bytes reply) {
            reply.at(offset) ^= 1;
            return Packets{reply};
        });
    }

    /// The last request with this command; empty when there was none.
    Bytes sent(unsigned command)
    {
        const Packets all = relay->requests();
        const auto found =
            std::find_if(all.rbegin(), all.rend(), [=](const Bytes& r) { return commandOf(r) == command; });
        return found != all.rend() ? *found : Bytes();
    }

    std::optional<Relay> relay;
    std::optional<QOLT::ModuleUse> module;
    std::optional<QOLT::Channel> channel;
    HCHANNEL handle = nullptr;
};

TEST_F(Security, RsaHandshakeOnTheWire)
{
    start(4);
    ASSERT_EQ(askForInformation(handle), 0);

    EXPECT_EQ(sent(Certificate), hex("0a 00 03 ff 40 01 00 01 01 00"));
    const Bytes agreement = sent(Agreement);
    EXPECT_EQ(agreement, packet(901, {{0, hex("85 03 04 ff 41 01 00 01 00 01")},
                                      {10, agreement.substr(10, 256 + 16)},
                                      {284, hex("50 00") + agreement.substr(286, 80)},
                                      {884, agreement.substr(884, 12)}}));
    EXPECT_EQ(sent(Login).substr(0, 8), hex("3c 01 05 ff 78 00 00 01"));
    EXPECT_THAT(sent(Login), testing::Not(HasSubstr("secret")));
    EXPECT_EQ(sent(Information).size(), 8U + 32 + 16);
}

TEST_F(Security, EcdheWorksWithASecretThatBeginsWithAZeroByte)
{
    start(6);
    relay->tamper(Certificate, [](const Bytes& reply) {
        pointForShortSecret = reply.substr(3088, 97);
        return Packets{reply};
    });
    ASSERT_EQ(askForInformation(handle), 0);

    const Bytes agreement = sent(Agreement);
    EXPECT_EQ(agreement, packet(901, {{0, hex("85 03 04 ff 41 01 00 01 61 00 04")},
                                      {11, agreement.substr(11, 96)},
                                      {884, agreement.substr(884, 12)},
                                      {900, hex("01")}}));
}

TEST_F(Security, EcdheNeedsFirmwareThatHasIt)
{
    start(6);
    change(Status, {{16, hex("2f 01")}});
    EXPECT_EQ(QoltReset(handle), 0);
    EXPECT_EQ(sent(Certificate), "");

    change(Status, {{16, hex("30 01")}});
    EXPECT_EQ(QoltResetSpecial(handle, 1), 0);
    EXPECT_EQ(askForInformation(handle), 0);
}

TEST_F(Security, AForgedOfferIsDeniedBeforeAnythingIsSent)
{
    start(6);
    for (const std::size_t offset : {14 /*certificate*/, 3100 /*point*/, 3400 /*signature*/}) {
        flip(Certificate, offset);
        EXPECT_EQ(QoltReset(handle), EACCES) << offset;
    }
    EXPECT_EQ(sent(Agreement), "");
}

TEST_F(Security, AKeyAgreementRefusedOnceIsRepairedByAResetAndVerify)
{
    start(6);
    int refusals = 1;
    relay->tamper(Agreement, [&](const Bytes& reply) {
        return Packets{refusals-- > 0 ? with(reply, {{8, hex("01 00 00 00")}}) : reply};
    });
    EXPECT_EQ(QoltReset(handle), EPIPE);
    EXPECT_EQ(QoltResetAndVerify(handle, 5), 0);
    EXPECT_EQ(QoltPing(handle), 0);
}

TEST_F(Security, AProcessorThatRefusesEveryKeyAgreementDeniesTheChannelAtOnce)
{
    start(6);
    change(Agreement, {{8, hex("01 00 00 00")}});
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(QoltResetAndVerify(handle, 5), EACCES);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
}

TEST_F(Security, ARefusedLoginIsSentOnceUntilCredentialsAreRegisteredAgain)
{
    start(5);
    const auto logins = [&] {
        const Packets all = relay->requests();
        return std::count_if(all.begin(), all.end(), [](const Bytes& r) { return commandOf(r) == Login; });
    };
    useLogin("admin", "wrong");
    EXPECT_EQ(QoltReset(handle), EACCES);
    const QOLT::Channel second(ChannelPurposeDefault);
    EXPECT_EQ(QoltPing(second.Handle()), EACCES);
    EXPECT_EQ(QoltResetSpecial(handle, 1), EACCES);
    EXPECT_EQ(logins(), 1);

    useLogin("admin", "secret");
    EXPECT_EQ(QoltPing(second.Handle()), 0);
    EXPECT_EQ(logins(), 2);
}

TEST_F(Security, ALoginRefusedOnAnyRoadOutranksEveryCauseAndKeepsChannelsFromLoggingInUntilForgotten)
{
    start(5);
    const auto logins = [&] {
        const Packets all = relay->requests();
        return std::count_if(all.begin(), all.end(), [](const Bytes& r) { return commandOf(r) == Login; });
    };
    ASSERT_EQ(QoltPing(handle), 0);
    const auto before = logins();
    // A lost channel outranks a busy service, so that no channel waits for it again; a refused login
    // outranks both, as the Redfish session's login notes a 401.
    QOLT::NoteWexoAway(QOLT::AwayCause::Busy, 0, "Wexo is busy (status 503)");
    QOLT::NoteWexoAway(QOLT::AwayCause::ChannelLost, ETIMEDOUT);
    EXPECT_EQ(QoltGetOutage(), ETIMEDOUT);
    QOLT::NoteWexoAway(QOLT::AwayCause::LoginRefused, 401, "Base.1.8.NoValidSession: wrong password");
    QOLT::NoteWexoAway(QOLT::AwayCause::ChannelLost, ETIMEDOUT);
    EXPECT_TRUE(QoltWasLoginRefused());
    EXPECT_EQ(QoltGetOutage(), 0);
    EXPECT_EQ(QoltResetSpecial(handle, 1), EACCES);
    EXPECT_EQ(logins(), before);

    // Trying Wexo again keeps the refusal unless the login is to be tried too.
    QoltForgetOutage();
    EXPECT_EQ(QoltResetSpecial(handle, 1), EACCES);
    QOLT::ForgetWexoAway(/*loginToo=*/true);
    EXPECT_EQ(QoltResetSpecial(handle, 1), 0);
    EXPECT_EQ(logins(), before + 1);
}

TEST_F(Security, HostileLengthsInTheOfferAreMalformed)
{
    start(6);
    const Fields cases[] = {
        {{12, u16(3073)}}, {{12, u16(0xFFFF)}}, {{3086, u16(257)}}, {{3344, u16(257)}}, {{0, u16(100)}}};
    for (const Fields& fields : cases) {
        const DebugLog log;
        change(Certificate, fields);
        EXPECT_EQ(QoltReset(handle), EPIPE) << fields[0].first;
        EXPECT_THAT(log.text(), HasSubstr("GetCertificate transaction failed (71)"));
    }
    EXPECT_EQ(sent(Agreement), "");
}

TEST_F(Security, AFlippedByteIsDeniedAndTheNextReplyStillOpens)
{
    start(4);
    for (const std::size_t offset : {8 /*payload*/, 39 /*tag*/}) {
        flip(Information, offset);
        EXPECT_EQ(askForInformation(handle), EACCES);
        relay->passEverything();
        EXPECT_EQ(askForInformation(handle), 0);
    }
}

TEST_F(Security, AProtectedReplyOfImpossibleLengthIsMalformed)
{
    start(4);
    const Relay::Tamperer cases[] = {
        [](const Bytes& reply) { return Packets{errorReplyTo(reply, 0xFFFF0004)}; },
        [](const Bytes& reply) {
            return Packets{with(reply, {{0, u16(23)}})};
        },
        [](const Bytes& reply) {
            return Packets{with(reply, {{0, u16(0xFFFF)}})};
        },
        [](const Bytes& reply) { return Packets{reply.substr(0, 39)}; },
    };
    for (const auto& tamperer : cases) {
        relay->tamper(Information, tamperer);
        EXPECT_EQ(askForInformation(handle), EPROTO) << &tamperer - cases;
    }
}

TEST_F(Security, ALateReplyTimesOutAndDoesNotAnswerTheNextRequest)
{
    start(4);
    relay->tamper(Information, [held = Bytes()](const Bytes& reply) mutable {
        const Bytes late = std::exchange(held, reply);
        return late.empty() ? Packets{} : Packets{late, reply};
    });
    EXPECT_EQ(askForInformation(handle, /*timeoutMs=*/1), EAGAIN);
    EXPECT_EQ(askForInformation(handle), 0);
    relay->passEverything();
    EXPECT_EQ(askForInformation(handle), 0);
}

TEST_F(Security, PacketsThatDoNotFitLeaveTheChannelInStep)
{
    start(4);
    const auto exchange = [&](std::size_t requestSize, std::size_t room) {
        const Bytes request = packet(requestSize, {{0, u16(requestSize) + hex("01 00 24 01")}});
        std::vector<char> reply(room);
        return QoltPacketExchange(handle, request.data(), reply.data(), reply.size());
    };
    EXPECT_EQ(exchange(4049, 24), EINVAL);
    EXPECT_EQ(exchange(4048, 24), ENOEXEC) << "sent, and refused by the processor";
    EXPECT_EQ(sent(Information).size(), 4096U);
    EXPECT_EQ(exchange(8, 23), ERANGE);
    EXPECT_EQ(exchange(8, 24), 0);
}

TEST_F(Security, TheCredentialCheckAcceptsOnlyTheRightLogin)
{
    start(5);
    unsigned privileges = 0;
    EXPECT_EQ(QoltGetUserPrivileges(&privileges), 0);
    EXPECT_EQ(privileges, 0x1FU);

    for (const char* password : {"wrong", ""}) {
        useLogin("admin", password);
        EXPECT_EQ(QoltVerifyCredentials(), EACCES);
        EXPECT_EQ(QoltGetUserPrivileges(&privileges), EACCES);
    }
    const CREDENTIALS none = {CredentialsNone};
    QoltUseCredentials(&none);
    EXPECT_EQ(QoltVerifyCredentials(), EACCES);
}

TEST(SecuritySupport, TheCredentialCheckReadsTheStatusWord)
{
    // Firmware too old for the ECDHE that its state asks for: the channel stays clear, and can be scripted.
    Script processor;
    const QOLT::ModuleUse module;
    for (const auto& [status, expected] : {std::pair{0U, 0}, {1U, EACCES}}) {
        processor.answerWith(
            [word = u32(status)](const Bytes& request) {
                return Packets{commandOf(request) == Status
                                   ? replyTo(request, 100, {{68, hex("06 00 00 05 06")}})
                                   : replyTo(request, 24, {{8, word}})};
            },
            /*alsoStatus=*/true);
        EXPECT_EQ(QoltVerifyCredentials(), expected);
        EXPECT_EQ(processor.handled().back(), hex("08 00 02 ff 24 01 00 00"));
    }
}

TEST(SecuritySupport, FollowsGenerationAndState)
{
    const auto expectSupport = [](int supported, int required, int support, bool hasCredentials) {
        const QOLT::ModuleUse module;
        useLogin("admin", "secret");
        EXPECT_EQ(std::tuple(QoltIsSecuritySupported(), QoltIsSecurityRequired(), QoltGetSecuritySupport()),
                  std::tuple(supported, required, support));
        EXPECT_EQ(QoltHasCredentials(), hasCredentials);
    };
    expectSupport(1, 0, 2, true);
    sim::setSecurity(4, "admin:secret");
    {
        const QOLT::ModuleUse module;
        QoltDisableSecurity();
        expectSupport(0, 0, 1, true);
        EXPECT_EQ(QoltVerifyCredentials(), EOPNOTSUPP);
    }
    expectSupport(1, 1, 3, true);
    sim::simctl({"generation", "4"});
    expectSupport(0, 0, 1, false);
    removeDevices();
    expectSupport(-1, -1, 0, true);
}

} // namespace
