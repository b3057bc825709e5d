// The processor on a channel in the clear, with packets built by hand. Its secured channels are
// exercised by the tests of the channel library.

#include "sim.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <unistd.h>

using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

constexpr char DevicePath[] = "/vmfs/devices/char/vmkdriver/zqvwexo-d0ccb23";
const std::string Queue = "/redfish/v1/UpdateService/UpdateTaskQueue/";
const std::string Sessions = "/redfish/v1/SessionService/Sessions/";

// Gives the lowest `width` bytes of the value, least significant first: 2052 in 4 bytes is 04 08
// 00 00.
std::string littleEndian(size_t value, int width)
{
    std::string bytes;
    for (int i = 0; i < width; ++i)
        bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// Builds a packet from a 6-byte head (size, a fixed pair of bytes, command), zeros up to `size`,
// and then the fields laid over it by offset. packet(16, 0x0FFF) is 10 00 34 12 FF 0F and ten
// zeros. A field has to end within `size`: a longer one makes the string grow while the size in
// the head stays as it was.
std::string packet(size_t size, int command, const std::map<size_t, std::string>& fields = {})
{
    std::string bytes = littleEndian(size, 2) + "\x34\x12" + littleEndian(command, 2);
    bytes.resize(size);
    for (const auto& [offset, field] : fields)
        bytes.replace(offset, field.size(), field);
    return bytes;
}

// The Content-Length is always that of `body`, so a caller who appends to the result makes a
// request whose length does not match.
std::string http(const std::string& method, const std::string& uri, const std::string& body = {})
{
    return method + " " + uri + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each test gets a new fixture and with it a newly opened device. The destructor closes whichever
// descriptor the last reopen() left.
class Processor : public testing::Test
{
protected:
    ~Processor() override { close(m_fd); }

    // The old descriptor has to be closed first, because the device admits one opener at a time
    // and would answer EBUSY. After a failed open m_fd is -1, and closing that only fails with
    // EBADF.
    void reopen()
    {
        close(m_fd);
        m_fd = open(DevicePath, O_RDWR | O_EXCL);
    }

    /// Empty when the channel is broken.
    std::string exchange(const std::string& request) const
    {
        char reply[4096];
        if (write(m_fd, request.data(), request.size()) < 0)
            return {};
        // A failed read gives -1, which is raised to 0 so that it yields an empty string and not a
        // huge length.
        return std::string(reply, std::max<ssize_t>(read(m_fd, reply, sizeof reply), 0));
    }

    // Carries an HTTP request in a packet: its length stands at offset 64 and its text from 68,
    // which leaves room for 3948 bytes. The reply's first 20 bytes are cut off to leave the HTTP
    // response. On a broken channel the reply is empty and substr throws std::out_of_range, which
    // fails the test.
    std::string redfish(const std::string& text) const
    {
        return exchange(packet(4016, 0x011C,
                               {{8, "\7"},
                                {16, "volatile"},
                                {32, "OUT"},
                                {64, littleEndian(text.size(), 4)},
                                {68, text}}))
            .substr(20);
    }

    // Skips the 9 characters of "HTTP/1.1 " and reads the number up to the next blank, so
    // "HTTP/1.1 404 Not Found" gives 404.
    int statusOf(const std::string& text) const { return std::stoi(redfish(text).substr(9)); }

    int m_fd = open(DevicePath, O_RDWR | O_EXCL);
};

TEST_F(Processor, ADeviceIsExclusiveAndBreaksWhenTheProcessorRestarts)
{
    const std::string ping = packet(16, 0x0FFF);
    EXPECT_EQ(exchange(ping), ping);
    EXPECT_EQ(open(DevicePath, O_RDWR | O_EXCL), -1);
    EXPECT_EQ(errno, EBUSY);

    // A restart leaves the old descriptor open but useless, so the exchange comes back empty until
    // the device is opened again.
    sim::simctl({"reset"});
    EXPECT_EQ(exchange(ping), "");
    reopen();
    EXPECT_EQ(exchange(ping), ping);

    sim::simctl({"stop"});
    reopen();
    EXPECT_EQ(m_fd, -1);
    sim::simctl({"start"});
    reopen();
    EXPECT_EQ(exchange(ping), ping);
}

TEST_F(Processor, RefusesBadPacketsAndAMissingLogin)
{
    // The error reply is 12 bytes long, as its first byte says, with the code at offset 8. The s
    // suffix keeps the zero bytes, at which a plain literal would end.
    const auto errorReply = [](char code) { return "\x0C\0\x34\x12\xFF\xFF\0\0"s + code + "\0\xFF\xFF"s; };
    // The head says 8 bytes but 13 are written, and the mismatch is refused.
    EXPECT_EQ(exchange(packet(8, 0x0002) + "extra"), errorReply(1));
    EXPECT_EQ(exchange(packet(100, 0x011C)), errorReply(1));
    // The 128 letters fill the packet from offset 24 to its end at 152, so no zero byte ends the
    // name.
    EXPECT_EQ(exchange(packet(152, 0x0129, {{8, "\7"}, {24, std::string(128, 'n')}})), errorReply(1));
    EXPECT_EQ(exchange(packet(8, 0x0777)), errorReply(2));
    EXPECT_EQ(exchange(packet(8, 0x0124)).size(), 24u);

    // Setting the security state restarts the processor, so the channel has to be opened again
    // before the next exchange.
    sim::setSecurity(4, "admin:secret");
    reopen();
    EXPECT_EQ(exchange(packet(8, 0x0002)).at(72), 4);
    EXPECT_EQ(exchange(packet(8, 0x0124)), errorReply(4));
    EXPECT_EQ(exchange(packet(268, 0x0078, {{12, "admin"}, {140, "secret"}})), errorReply(4));
}

TEST_F(Processor, JudgesEachRequestAndListsIt)
{
    const std::string item = sim::queueItem(R"({"Command": "Wait"})");
    // The cases run in order on one item. The first shows that the case of a URI does not matter.
    // Among the refused ones are a trailing comma in the JSON, a body one byte longer than its
    // Content-Length, a request without a Host header and one with bare line feeds.
    const std::pair<std::string, int> cases[] = {
        {http("GET", "/redfish/v1/updateService/updatetaskqueue"), 200},
        {http("GET", Queue + "99/"), 404},
        {http("DELETE", item), 405},
        {http("PATCH", item, R"({"State": "Complete", "Result": {"MessageId": "Success"}})"), 200},
        {http("PATCH", item, R"({"State": "Done"})"), 400},
        {http("PATCH", item, R"({"Command": "ResetServer"})"), 400},
        {http("PATCH", item, R"({"State": "Pending",})"), 400},
        {http("PATCH", item, "{}") + " ", 400},
        {"GET /redfish/v1/ HTTP/1.1\r\n\r\n", 400},
        {"GET /redfish/v1/ HTTP/1.1\nHost: h\n\n", 400},
    };
    for (const auto& [request, status] : cases)
        EXPECT_EQ(statusOf(request), status) << request;
    // Only the one accepted PATCH has left a mark; the refused ones that followed changed neither
    // the state nor the command.
    EXPECT_EQ(sim::resource(item)["State"], "Complete");
    EXPECT_EQ(sim::resource(item)["Command"], "Wait");

    // The requests above were recorded too, so the list is cleared before the four that are
    // compared below.
    sim::simctl({"requests", "clear"});
    // The rule hits only a GET whose URI has a digit after the queue's name, in whatever case. The
    // queue itself and a PATCH of the item therefore still give 200.
    sim::simctl({"fail", "GET", "taskqueue/[0-9]", "503"});
    redfish(http("GET", item));
    redfish(http("GET", Queue));
    redfish(http("PATCH", item, "{}"));
    sim::simctl({"fail", "off"});
    redfish(http("GET", item));
    EXPECT_THAT(sim::requests(), ElementsAre("GET " + item + " 503", "GET " + Queue + " 200",
                                             "PATCH " + item + " 200", "GET " + item + " 200"));
}

TEST_F(Processor, ASessionNeedsTheAccountAndEndsWithARestart)
{
    const std::string login = http("POST", Sessions, R"({"UserName":"admin","Password":"se:cret"})");
    EXPECT_EQ(statusOf(login), 401);

    // The password holds a colon itself: the account text is split at the first one, into "admin"
    // and "se:cret".
    sim::simctl({"login", "admin:se:cret"});
    reopen();
    const std::string response = redfish(login);
    EXPECT_THAT(response, StartsWith("HTTP/1.1 201 "));
    EXPECT_THAT(response, HasSubstr("Location: " + Sessions + "1/\r\n"));
    // From here to the next carriage return is the whole header line, name included, so it can be
    // copied into the next request as it stands.
    const size_t token = response.find("X-Auth-Token: ");
    const std::string get = "GET " + Queue + " HTTP/1.1\r\nHost: h\r\n"
                            + response.substr(token, response.find('\r', token) - token) + "\r\n\r\n";
    EXPECT_EQ(statusOf(get), 200);

    sim::simctl({"reset"});
    reopen();
    // The restart has dropped the session, so the same token that gave 200 is now refused.
    EXPECT_EQ(statusOf(get), 401);
    EXPECT_EQ(sim::resource(Sessions)["Members@odata.count"], 0);
}

TEST_F(Processor, QueuesAFileAndServesItInChunks)
{
    // The content is 2048 + 4 = 2052 bytes, so a read from offset 2048 leaves exactly "tail".
    const std::string content = std::string(2048, 'a') + "tail";
    sim::writeFile("/tmp/driver.zip", content);
    // The file is removed once it is queued, so the chunk read below has to come from what the
    // processor kept.
    const std::string uri =
        sim::shell(R"(cd /tmp && simctl queue driver.zip '{}' '{"Version": "2.1"}' && rm driver.zip)");

    const Json::Value queue = sim::resource(Queue + "?$expand=.");
    EXPECT_EQ(queue["Members@odata.count"], 1);
    const Json::Value item = queue["Members"][0];
    EXPECT_EQ(item["@odata.id"], uri);
    EXPECT_EQ(item["Command"], "ApplyUpdate");
    EXPECT_EQ(item["State"], "Pending");
    const Json::Value component = sim::resource(item["Component"].asString());
    EXPECT_EQ(component["Version"], "2.1");
    EXPECT_EQ(component["SizeBytes"], 2052);

    // The request names the start offset at 16 and the file at 24. In the reply the count of bytes
    // stands at 24 and the data begins at 40.
    const std::string reply =
        exchange(packet(152, 0x0129, {{8, "\7"}, {16, littleEndian(2048, 4)}, {24, "driver.zip"}}));
    EXPECT_EQ(reply.substr(24, 4), littleEndian(4, 4));
    EXPECT_EQ(reply.substr(40, 4), "tail");

    sim::simctl({"delete", uri});
    EXPECT_EQ(sim::resource(Queue)["Members"].size(), 0u);
}

TEST_F(Processor, SimctlCarriesAnyBytesAndReportsMistakes)
{
    // A zero byte, a byte that is not valid UTF-8, a line break and a megabyte of filler would
    // show any cut or conversion on the way.
    const std::string bytes = "3:a\0\xFF\n"s + std::string(1 << 20, 'b');
    sim::writeFile("/tmp/blob", bytes);
    sim::simctl({"blob", "put", "perm", "script", "/tmp/blob"});
    // Comparing inside EXPECT_TRUE keeps the megabyte out of the message when the check fails.
    EXPECT_TRUE(sim::run("simctl blob get perm script").out == bytes);
    EXPECT_EQ(sim::run("simctl queue --json -", "{}").out, Queue + "1/\n");

    // The mistakes range from an unknown resource and missing arguments to bad JSON, a missing
    // file, an unclosed group in a pattern and an unknown command. Each has to end with 1 and an
    // error that begins with the tool's name.
    for (const std::string mistake : {"get /nowhere", "get", "patch /redfish/v1/ nonsense", "queue /nowhere",
                                      "fail GET '(' 500", "dance"}) {
        const sim::Result result = sim::run("simctl " + mistake);
        EXPECT_EQ(result.status, 1) << mistake;
        EXPECT_THAT(result.err, StartsWith("simctl: "));
    }
}

} // namespace
