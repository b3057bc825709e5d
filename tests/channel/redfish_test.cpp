#include "peer.h"
#include "redfishreference.h"
#include "redfishtransport.h"
#include "wexo.h"

#include <gmock/gmock.h>

using namespace peer;
using redfish::LocalTransport;
using testing::ElementsAre;
using testing::EndsWith;
using testing::StartsWith;

namespace {

constexpr unsigned Blob = 0x011C;

bool carriesRedfish(const Bytes& request)
{
    return commandOf(request) == Blob && request[8] == 7;
}

struct RedfishClient : testing::Test
{
    /// Other commands, the clean-up among them, succeed.
    void answerRedfishWith(Script::Handler handler)
    {
        processor.answerWith([=](const Bytes& request) {
            return carriesRedfish(request) ? handler(request) : Packets{replyTo(request, 24)};
        });
    }

    void answerWithText(const std::string& text)
    {
        answerRedfishWith([=](const Bytes& request) {
            return Packets{replyTo(request, 20 + text.size(), {{16, u32(text.size()) + text}})};
        });
    }

    std::vector<std::string> requestTexts()
    {
        std::vector<std::string> texts;
        for (const Bytes& request : processor.handled()) {
            if (carriesRedfish(request))
                texts.push_back(request.substr(68, u32At(request, 64)));
        }
        return texts;
    }

    int get() { return client.Transaction("GET", "/old", nullptr, nullptr, 0, &response); }

    Script processor;
    redfish::Client client{"LOCAL:"};
    redfish::Response response;
};

TEST_F(RedfishClient, WritesTheRequestInItsFixedOrder)
{
    answerWithText("HTTP/1.1 200 OK\r\nA: 1\r\n\r\n");
    client.UseAuthToken("t0ken", nullptr);
    client.ExtraHeaders().append("accept", "text/plain");
    zqvsrv::HttpHeaders extra;
    extra.append("If-Match", "  *");
    ASSERT_EQ(client.Transaction("patch", "/x", &extra, "a\nb", 3, &response), 0);
    ASSERT_EQ(client.Transaction("PUT", "/x", nullptr, "a\r\nb\n", 5, &response), 0);

    EXPECT_THAT(requestTexts(), ElementsAre("PATCH /x HTTP/1.1\r\n"
                                            "accept: */*\r\n"
                                            "If-Match: *\r\n"
                                            "Content-Type: application/json\r\n"
                                            "Content-Length: 4\r\n"
                                            "X-Auth-Token: t0ken\r\n"
                                            "Host: 127.0.0.1\r\n"
                                            "Accept-Encoding: identity\r\n"
                                            "Connection: Keep-Alive\r\n"
                                            "User-Agent: libzqvsrv/1.4.0.0 (VMware)\r\n"
                                            "OData-Version: 4.0\r\n"
                                            "\r\n"
                                            "a\r\nb",
                                            EndsWith("\r\n\r\na\r\nb\n")));
}

TEST_F(RedfishClient, FollowsOneRedirectOnItsOwnHostOnly)
{
    const std::pair<std::string, std::string> followed[] = {
        {"308", "https://127.0.0.1/new/"},
        {"308", "//127.0.0.1/new/#here"},
        {"307", "/new/"},
        {"307", "./a/../new/"},
    };
    for (const auto& [status, location] : followed) {
        answerWithText("HTTP/1.1 " + status + " Moved\r\nLocation: " + location + "\r\n\r\n");
        EXPECT_EQ(get(), -12);
        EXPECT_THAT(requestTexts(), ElementsAre(StartsWith("GET /old "), StartsWith("GET /new/ ")))
            << location;
    }
    for (const std::string location :
         {"https://other/new/", "//127.0.0.1:8443/new/", "ftp://127.0.0.1/new/", ""}) {
        answerWithText("HTTP/1.1 308 Moved\r\nLocation: " + location + "\r\n\r\n");
        EXPECT_EQ(get(), -12);
        EXPECT_EQ(requestTexts().size(), 1U) << location;
        EXPECT_EQ(response.statusCode, 308) << location;
    }
}

TEST_F(RedfishClient, SendsOnlyAPathOfItsOwnHost)
{
    answerWithText("HTTP/1.1 200 OK\r\nA: 1\r\n\r\n");
    for (const char* uri : {"https://127.0.0.1/x", "//127.0.0.1/x", "?$skip=1", "/x#y", "/x y"})
        EXPECT_EQ(client.Transaction("GET", uri, nullptr, nullptr, 0, &response), -2) << uri;
    EXPECT_TRUE(requestTexts().empty());
}

TEST_F(RedfishClient, EscapesTheLoginAndCannotEndASessionWithoutItsUrl)
{
    answerWithText("HTTP/1.1 201 Created\r\nx-auth-token: t0ken\r\n\r\n{\"Links\": {\"@odata.id\": \"/x\"}}");
    ASSERT_EQ(client.Login("admin:a:\"\\\n"), 0);
    EXPECT_THAT(requestTexts(), ElementsAre(EndsWith(R"({"UserName":"admin","Password":"a:\"\\\u000a"})")));
    EXPECT_EQ(client.Logout(), -4);
    EXPECT_EQ(client.SessionToken(), "");
}

TEST_F(RedfishClient, FindsTheSessionByItsLocationOrElseByTheBody)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Location: https://127.0.0.1/redfish/v1/SessionService/Sessions/7\r\n\r\n",
         "/redfish/v1/SessionService/Sessions/7"},
        {"Location: //127.0.0.1/redfish/v1/SessionService/Sessions/7\r\n\r\n",
         "/redfish/v1/SessionService/Sessions/7"},
        {"Location: /redfish/v1/SessionService/Sessions/3/#session\r\n\r\n",
         "/redfish/v1/SessionService/Sessions/3/"},
        {"Location: /redfish/v1/SessionService/Sessions/./3/\r\n\r\n",
         "/redfish/v1/SessionService/Sessions/3/"},
        {"Location: /redfish/v1/SessionService/Sessions/7\r\n\r\n", "/redfish/v1/SessionService/Sessions/7"},
        {"Location: 7\r\n\r\n", "/redfish/v1/SessionService/Sessions/7"},
        {"A: 1\r\n\r\n{\"Links\": {\"@odata.id\": \"/no\"}, \"@odata.id\": \"\\/redfish\\/v1\\/s\\/8\"}",
         "/redfish/v1/s/8"},
        {"Location: https://other/s/1\r\n\r\n{\"@odata.id\" : \"/s/9\"}", "/s/9"},
        {"A: 1\r\n\r\n{\"@odata.id\" : \"9#s\"}", "/redfish/v1/SessionService/Sessions/9"},
    };
    for (const auto& [answer, path] : cases) {
        redfish::Client session("local:");
        answerWithText("HTTP/1.1 201 Created\r\nX-Auth-Token: t\r\n" + answer);
        ASSERT_EQ(session.Login("admin", "secret"), 0) << answer;
        EXPECT_EQ(session.SessionLocation(), path) << answer;
    }
}

TEST_F(RedfishClient, EndsItsOwnSessionWhenDestroyedButNotAnAdoptedOne)
{
    answerWithText("HTTP/1.1 201 Created\r\nX-Auth-Token: t0ken\r\nLocation: https://127.0.0.1/own\r\n\r\n");
    redfish::Client("local:").Login("admin", "secret");
    {
        redfish::Client guest("local:");
        guest.UseAuthToken("other", "/adopted");
        guest.Transaction("GET", "/x", nullptr, nullptr, 0, &response);
    }
    EXPECT_THAT(requestTexts(),
                ElementsAre(StartsWith("POST"), StartsWith("DELETE /own "), StartsWith("GET")));
}

TEST_F(RedfishClient, AFailedCarriageIsNeverASuccessThoughItsCleanUpIs)
{
    using Request = const Bytes&;
    const std::pair<int, Script::Handler> cases[] = {
        {-8, [](Request r) { return Packets{errorReplyTo(r, 0xFFFF0004)}; }},
        {-13, [](Request r) { return Packets{errorReplyTo(r, 1)}; }},
        {-7,
         [](Request r) {
             return Packets{replyTo(r, 4096, {{16, u32(4077)}})};
         }},
        {-7, [](Request r) { return Packets{replyTo(r, 12)}; }},
        {-1,
         [](Request r) {
             return Packets{replyTo(r, 12, {{8, u32(3)}})};
         }},
        {-1,
         [](Request r) {
             return Packets{replyTo(r, 12, {{8, u32(0xFFFF)}})};
         }},
        {-3, [](Request r) { return Packets{replyTo(r, 20)}; }},
    };
    for (const auto& row : cases) {
        answerWithText("HTTP/1.1 200 OK\r\nA: 1\r\n\r\nearlier");
        ASSERT_EQ(get(), 0);
        answerRedfishWith(row.second);
        EXPECT_EQ(get(), row.first) << &row - cases;
        EXPECT_EQ(std::tuple(response.result, response.statusCode, response.body),
                  std::tuple(row.first, 0, ""));
    }
}

TEST_F(RedfishClient, RefusesBadArgumentsWithoutSending)
{
    EXPECT_EQ(client.SetServerName("local:"), -4);
    EXPECT_EQ(client.Login("no colon"), -2);
    EXPECT_EQ(client.Login("", "secret"), -2);
    EXPECT_EQ(client.UseAuthToken("t0ken", ""), -2);
    EXPECT_EQ(client.Transaction("PUT", "/x", nullptr, "body", 0, &response), -2);
    EXPECT_EQ(client.Transaction("PUT", "/x", nullptr, nullptr, 4, &response), -2);
    EXPECT_EQ(redfish::Client().Login("admin", "secret"), -11);
    EXPECT_THAT(processor.requests(), testing::IsEmpty());
}

TEST(RedfishTransport, AMissingDriverIsNamed)
{
    removeDevices();
    EXPECT_STREQ(redfish::GetErrorMessage(redfish::Client("local:").Login("admin", "secret")),
                 "Missing QOLT driver");
    EXPECT_EQ(Wexo::GetSecurityState(nullptr), 0);
}

TEST(RedfishTransport, AnyOtherNameIsARemoteServerThatIsNotReached)
{
    redfish::Client client("local:x");
    redfish::Response response;
    EXPECT_EQ(client.Login("admin", "secret"), -4);
    EXPECT_EQ(client.Transaction("GET", "/", nullptr, nullptr, 0, &response), -1);
    for (const char* name : {"host", "HTTP://host", "https://host"})
        EXPECT_EQ(redfish::NetworkTransport(client, name).Url(), "https://host");
}

TEST(RedfishTransport, ParsesResponses)
{
    const struct
    {
        const char* raw;
        int result;
        const char* parsed;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nA:  1:2\r\n\r\nx\r\n\r\ny", 0, "200 OK|A=1:2|x\r\n\r\ny"},
        {"HTTP/1.1 404 Not Found\nA: 1\rB: 2\n\nx", 0, "404 Not Found|A=1|B=2|x"},
        {"HTTP/1.1 204 None\r\nA: 1", 0, "204 None|A=1|"},
        {"HTTP/1.1 200 OK\r\nA: 1\r\nSet-Cookie: x\r\na: 2\r\nset-cookie: y\r\n\r\n", 0,
         "200 OK|A=2|Set-Cookie=x|set-cookie=y|"},
        {"HTTP/1.1 200 OK\r\nA: 1\r\nbroken\r\n\r\nx", -3, "200 OK|A=1|"},
        {"HTTP/1.1 200 OK\r\n\r\nx", -3, "200 OK|"},
        {"HTTP/1.1 99 Low\r\nA: 1\r\n\r\n", -3, "99 |"},
        {"HTTP/1.0 200 OK\r\nA: 1\r\n\r\n", -3, "0 |"},
        {"HTTP/1.1 ", -3, "0 |"},
        {"", -3, "0 |"},
    };
    redfish::Response response;
    for (const auto& [raw, result, parsed] : cases) {
        LocalTransport::ParseHttpResponse(raw, &response);
        std::string text = std::to_string(response.statusCode) + ' ' + response.statusText + '|';
        for (const auto& [name, value] : response.headers)
            text += name + '=' + value + '|';
        EXPECT_EQ(text + response.body, parsed);
        EXPECT_EQ(response.result, result) << raw;
    }
}

TEST(RedfishReference, IsResolvedAgainstTheAnswerThatHeldItAndStaysOnWexosHost)
{
    const std::string base = "/redfish/v1/Managers/1/VirtualMedia/?$expand=.";
    // A followed reference gives a path on Wexo's own host; a refused one gives why, and no path.
    const struct
    {
        std::string reference, path, refusal;
    } cases[] = {
        {"/redfish/v1/Systems/1/", "/redfish/v1/Systems/1/", ""},
        {"//127.0.0.1/redfish/v1/Systems/1/", "/redfish/v1/Systems/1/", ""},
        {"https://127.0.0.1/redfish/v1/Systems/1/?a=b#c", "/redfish/v1/Systems/1/?a=b", ""},
        {"HTTP://127.0.0.1:80/x", "/x", ""},
        {"https://127.0.0.1:443", "/", ""},
        {"?$skip=1", "/redfish/v1/Managers/1/VirtualMedia/?$skip=1", ""},
        {"2/", "/redfish/v1/Managers/1/VirtualMedia/2/", ""},
        {"./2/#drive", "/redfish/v1/Managers/1/VirtualMedia/2/", ""},
        {"../../../../../redfish/v1/./Systems/1/", "/redfish/v1/Systems/1/", ""},
        {"/redfish/v1/SessionService/Sessions/./3/#session", "/redfish/v1/SessionService/Sessions/3/", ""},
        {"#here", "/redfish/v1/Managers/1/VirtualMedia/?$expand=.", ""},
        {"", "/redfish/v1/Managers/1/VirtualMedia/?$expand=.", ""},
        {"https://10.0.0.2/redfish/v1/", "", "it names the host 10.0.0.2, not Wexo's own 127.0.0.1"},
        {"//other.example/redfish/v1/", "", "it names the host other.example, not Wexo's own 127.0.0.1"},
        {"https://127.0.0.1:8443/redfish/v1/", "", "it names the port 8443 of Wexo's host"},
        {"https://admin@127.0.0.1/redfish/v1/", "", "it holds user information"},
        {"ftp://127.0.0.1/redfish/v1/", "", "the scheme ftp is not HTTP"},
        {"/redfish/v1/a b", "", "it is not a URI"},
    };
    for (const auto& [reference, path, refusal] : cases) {
        const redfish::ResolvedReference target = redfish::ResolveReference(base, reference);
        EXPECT_EQ(target.path, path) << reference;
        EXPECT_EQ(target.refusal, refusal) << reference;
        if (!path.empty()) {
            EXPECT_TRUE(redfish::IsOwnPath(target.path)) << reference;
        }
    }
    for (const char* uri : {"//127.0.0.1/x", "https://127.0.0.1/x", "x", "/x#y", ""})
        EXPECT_FALSE(redfish::IsOwnPath(uri)) << uri;
}

} // namespace
