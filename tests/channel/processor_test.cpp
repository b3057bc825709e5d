// The whole library against the simulated processor, in the clear and with both key agreements.

#include "blackbox.h"
#include "peer.h"
#include "redfishclient.h"
#include "sim.h"
#include "wexo.h"
#include "wexoblob.h"

#include <gmock/gmock.h>

using namespace peer;
using testing::ElementsAre;

namespace {
thread_local long allocations = 0;
}

// Counts at the C library's level, where mbed TLS and operator new both end up.
extern "C" {
#ifdef __SANITIZE_ADDRESS__
void __sanitizer_malloc_hook(const volatile void*, size_t)
{
    ++allocations;
}
#else
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);

void* malloc(size_t size) noexcept
{
    ++allocations;
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    ++allocations;
    return __libc_calloc(count, size);
}
#endif
}

namespace {

constexpr char Sessions[] = "/redfish/v1/SessionService/Sessions/";
constexpr char Queue[] = "/redfish/v1/UpdateService/UpdateTaskQueue/";
constexpr char Password[] = "s3\"cr\\et";

struct Mode
{
    const char* name;
    int generation;
    int securityState;
};

struct Processor : testing::TestWithParam<Mode>
{
    Processor()
    {
        sim::setSecurity(GetParam().securityState, std::string("admin:") + Password);
        sim::simctl({"generation", std::to_string(GetParam().generation)});
    }

    void logIn() { ASSERT_EQ(client.Login("admin", Password), 0); }
    int get(const char* uri) { return client.Transaction("GET", uri, nullptr, nullptr, 0, &response); }

    static void publish(const std::string& name, const Bytes& content)
    {
        sim::writeFile("/tmp/upload/" + name, content);
        sim::queueFile("/tmp/upload/" + name);
    }

    redfish::Client client{"local:"};
    redfish::Response response;
};

INSTANTIATE_TEST_SUITE_P(, Processor,
                         testing::Values(Mode{"Clear", 4, 3}, Mode{"Rsa", 5, 4}, Mode{"Ecdhe", 5, 6}),
                         [](const auto& mode) { return mode.param.name; });

TEST_P(Processor, KeepsASessionFromLoginToLogout)
{
    logIn();
    const std::string session = client.SessionLocation();
    EXPECT_EQ(client.Login("admin", Password), -4);
    EXPECT_EQ(get(Queue), 0);
    EXPECT_EQ(sim::parseJson(response.body)["Name"], "Update Task Queue");
    EXPECT_EQ(get("/redfish/v1/Nothing/"), -12);
    EXPECT_EQ(response.statusCode, 404);
    EXPECT_EQ(client.Logout(), 0);

    EXPECT_THAT(sim::requests(),
                ElementsAre(std::string("POST ") + Sessions + " 201", std::string("GET ") + Queue + " 200",
                            "GET /redfish/v1/Nothing/ 404", "DELETE " + session + " 204"));
}

TEST_P(Processor, RefusesAWrongPassword)
{
    // A secured channel refuses it before Redfish can.
    EXPECT_EQ(client.Login("admin:wrong"), GetParam().generation < 5 ? -12 : -8);
    EXPECT_EQ(client.SessionToken(), "");
    useLogin("admin", Password);
    logIn();
}

TEST_P(Processor, CarriesMessagesOnBothSidesOfTheInlineLimits)
{
    logIn();
    const std::string item = sim::queueItem("{}");
    // Every size, from messages well inside the limits of 3820, 4060 and 4076 bytes to well beyond them.
    std::vector<std::size_t> sizes = {100'000};
    for (std::size_t size = 3300; size <= 4100; ++size)
        sizes.push_back(size);

    for (const std::size_t size : sizes) {
        const std::string log = std::string(size, static_cast<char>('a' + size % 26)) + '.';
        const std::string body = R"({"ResultLog":")" + log + R"("})";
        ASSERT_EQ(client.Transaction("PATCH", item.c_str(), nullptr, body.data(), body.size(), &response), 0)
            << size;
        ASSERT_EQ(sim::parseJson(response.body)["ResultLog"].asString(), log);
    }
    EXPECT_EQ(sim::simctl({"blob", "list"}), "");
}

TEST_P(Processor, RecoversFromARestartOfTheProcessor)
{
    logIn();
    ASSERT_TRUE(InitializeBlackboxLibrary());
    const int healthClass = AllocateBlackboxClass("QARN");
    sim::simctl({"reset"});

    EXPECT_EQ(get(Queue), -12);
    EXPECT_EQ(response.statusCode, 401) << "the channel is back, the session is not";
    client.Logout();
    logIn();
    EXPECT_EQ(get(Queue), 0);
    EXPECT_EQ(AllocateBlackboxClass("QARN"), healthClass);
    TerminateBlackboxLibrary();
}

TEST_P(Processor, DownloadsRepositoryFiles)
{
    logIn();
    for (const std::size_t size : {300'001, 0, 1, 2047, 2048, 4096}) {
        const std::string name = std::to_string(size) + ".zip";
        publish(name, noise(size));
        EXPECT_EQ(Wexo::GetFileFromRepo(nullptr, name.c_str(), "/tmp/download"), 0) << size;
        EXPECT_TRUE(sim::readFile("/tmp/download") == noise(size)) << size;
    }
    EXPECT_EQ(Wexo::GetFileFromRepo(nullptr, "missing.zip", "/tmp/missing"), 1);
    EXPECT_FALSE(sim::exists("/tmp/missing"));
}

TEST_P(Processor, AllocatesNothingPerPacket)
{
    logIn();
    publish("small.zip", noise(1));
    publish("large.zip", noise(1'000'000));
    QOLT::Channel channel(ChannelPurposeDefault);
    ASSERT_EQ(QoltPing(channel.Handle()), 0);
    const auto allocationsFor = [&](const char* name) {
        allocations = 0;
        const int result = Wexo::GetFileFromRepo(&channel, name, "/tmp/download");
        return result == 0 ? allocations : -1;
    };

    const long forOnePacket = allocationsFor("small.zip");
    ASSERT_GT(forOnePacket, 0) << "opening the file allocates, so the counter must have moved";
    EXPECT_EQ(allocationsFor("large.zip"), forOnePacket);
}

TEST_P(Processor, StoresBlobs)
{
    using namespace Wexo::BLOB;
    logIn();
    QOLT::Channel channel(ChannelPurposeDefault);
    const Bytes data = noise(5000);
    ASSERT_EQ(Create(&channel, "perm", "notes", nullptr, nullptr), Success);
    ASSERT_EQ(Write(&channel, "perm", "notes", data.data(), data.size(), nullptr, "v2"), Success);
    ASSERT_EQ(Finalize(&channel, "perm", "notes", "v2"), Success);

    std::vector<unsigned char> read;
    HEADER header;
    ASSERT_EQ(Read(&channel, "perm", "notes", read, &header, "v2"), Success);
    EXPECT_TRUE(Bytes(read.begin(), read.end()) == data);
    EXPECT_STREQ(header.eTag, "v2");

    EXPECT_THAT(Delete(&channel, "perm", "notes", "v1"),
                testing::Not(testing::AnyOf(Success, ExchangeFailed)));
    EXPECT_EQ(Delete(&channel, "perm", "notes", "v2"), Success);
    EXPECT_EQ(sim::simctl({"blob", "list"}), "");
}

TEST_P(Processor, TakesAHealthLogRecord)
{
    logIn();
    ASSERT_TRUE(InitializeBlackboxLibrary());
    int feeder = 0;
    ASSERT_EQ(RegisterBlackboxFeeder("QARN", AllocateBlackboxClass("QARN"), 0, 976, &feeder), 0);
    EXPECT_EQ(SetBlackboxFeederCode(feeder, 7), 0);
    EXPECT_EQ(LogBlackboxText(feeder, "Deployed"), 0);
    EXPECT_EQ(UnregisterBlackboxFeeder(feeder), 0);
    TerminateBlackboxLibrary();

    EXPECT_EQ(sim::simctl({"health"}), "QARN 7 Deployed\\x00");
}

TEST_P(Processor, TellsAboutItself)
{
    logIn();
    EXPECT_EQ(Wexo::GetSecurityState(nullptr), GetParam().securityState);
    EXPECT_EQ(Wexo::GetGeneration(nullptr), GetParam().generation);
    EXPECT_EQ(Wexo::GetPassString(nullptr), "Pass 7");
}

TEST_P(Processor, NoSecretReachesTheDebugLog)
{
    const DebugLog log;
    logIn();
    get(Queue);
    redfish::Client("https://admin:s3cret@example.com");

    EXPECT_THAT(log.text(), testing::HasSubstr("HttpHeaders::AddHeader: NEW X-Auth-Token = <********>\n"));
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr(client.SessionToken())));
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("s3")));
}

} // namespace
