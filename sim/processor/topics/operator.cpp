// What the appliance or an operator does to the Redfish service, and sees of it.

#include "processor.h"
#include "topics.h"
#include "util.h"

#include <climits>

namespace wexosim {
namespace {

int parseStatus(const std::string& text)
{
    constexpr int LowestStatus = 100, HighestStatus = 599;
    return parseNumber(text, LowestStatus, HighestStatus);
}

Response send(RedfishService& redfish, const char* method, const Arguments& uriAndBody)
{
    Request request{method, uriAndBody[0]};
    request.fromOperator = true;
    if (uriAndBody.size() > 1)
        request.body = parseObject(uriAndBody[1]);
    return redfish.dispatch(request);
}

void addResourceCommands(Control& control, RedfishService& redfish)
{
    control.add("get", "URI", "print a resource as JSON", [&](const Arguments& arguments) {
        return prettyJson(send(redfish, "GET", arguments).body) + '\n';
    });

    static constexpr struct
    {
        const char* method;
        const char* parameters;
        const char* summary;
    } Changes[] = {
        {"PATCH", "URI JSON", "change members of a resource"},
        {"PUT", "URI JSON", "create or replace a resource"},
        {"POST", "URI [JSON]", "run an action, or add a member and print its URI"},
        {"DELETE", "URI", "remove a resource"},
    };
    for (const auto& change : Changes) {
        control.add(lowerCase(change.method), change.parameters, change.summary,
                    [&](const Arguments& arguments) {
                        Response response = send(redfish, change.method, arguments);
                        return response.headers.count("Location") ? response.headers["Location"] + '\n' : "";
                    });
    }
}

std::string listRequests(RedfishService& redfish, bool withBodies)
{
    std::string text;
    for (const RedfishService::Served& request : redfish.served()) {
        text += request.method + ' ' + request.uri + ' ' + std::to_string(request.status);
        text += withBodies && !request.patchBody.empty() ? ' ' + request.patchBody + '\n' : "\n";
    }
    return text;
}

void addTrafficCommands(Control& control, RedfishService& redfish)
{
    control.add("requests", "", "print the host's requests so far: METHOD URI STATUS",
                [&](const Arguments&) { return listRequests(redfish, /*withBodies=*/false); });
    control.add("requests --bodies", "", "the same, with the body of each PATCH",
                [&](const Arguments&) { return listRequests(redfish, /*withBodies=*/true); });
    control.add("requests clear", "", "forget the requests so far", [&](const Arguments&) {
        redfish.served().clear();
        return "";
    });

    control.add("http", "TEXT", "send an HTTP request as the host would, and print the response",
                [&](const Arguments& arguments) { return redfish.serveHost(arguments[0]); });

    control.add("fail", "METHOD REGEX STATUS",
                "answer the host so where REGEX is in the URI; METHOD may be *",
                [&](const Arguments& arguments) {
                    redfish.injectFailure(arguments[0], arguments[1], parseStatus(arguments[2]));
                    return "";
                });
    control.add("fail off", "", "answer properly again", [&](const Arguments&) {
        redfish.clearFailures();
        return "";
    });
}

std::function<void()> faultNamed(Strikes& strikes, const std::string& method, const std::string& name)
{
    // Faults of a packet, which a request in the blob store meets as well.
    if (name == "error")
        return [] { throw Refusal{ErrorCode::Malformed}; };
    if (name == "fail")
        return [] { throw CommandFailure{Status::Failed}; };
    if (name == "damage")
        return [&strikes] { strikes.damageReply(); };
    if (name == "empty") {
        if (method != Strikes::ChunkMethod)
            throw std::invalid_argument("only a CHUNK can be empty");
        return [] { throw EmptyChunk{}; };
    }
    if (name == "kill")
        return [] { throw Interruption(Interruption::KillSender); };
    if (name == "kill-after")
        return [&strikes] { strikes.killAfterServing(); };
    if (name == "reset")
        return [] { throw Interruption(Interruption::RestartProcessor); };
    if (name == "stop")
        return [] { throw Interruption(Interruption::StopProcessor); };
    if (name == "new-password")
        return [] { throw Interruption(Interruption::ChangePassword); };
    if (name == "lose")
        return [] { throw Interruption(Interruption::LoseReply); };
    if (name == "silence")
        return [] { throw Interruption(Interruption::SilenceProcessor); };
    if (constexpr std::string_view Blink = "blink"; name.rfind(Blink, 0) == 0) {
        const int opens = parseNumber(name.substr(Blink.size()), 1, INT_MAX);
        return [opens] { throw Interruption(Interruption::BlinkProcessor, opens); };
    }
    // "308=HOST" redirects that one request to another host.
    if (const std::size_t equals = name.find('='); equals != std::string::npos) {
        const int status = parseNumber(name.substr(0, equals), 307, 308);
        const std::string location = "https://" + name.substr(equals + 1) + "/redfish/v1/";
        return [status, location] {
            HttpError redirect(status, "GeneralError", "simctl strike");
            redirect.response.body = Json::Value();
            redirect.response.headers["Location"] = location;
            throw redirect;
        };
    }
    return [status = parseStatus(name)] { throw HttpError(status, "GeneralError", "simctl strike"); };
}

void addStrikeCommands(Control& control, Strikes& strikes)
{
    control.add(
        "strike",
        "N METHOD REGEX kill|kill-after|reset|stop|silence|lose|blinkK|new-password|empty|error|fail|"
        "damage|STATUS|30X=HOST",
        "at the Nth such request, once: kill its sender, serve it and kill its sender then, restart, "
        "go away for good, answer nothing more, answer that one request not at all, restart and refuse "
        "the next K opens, restart with another password, answer a CHUNK with no data, answer its "
        "packet with an error reply or a failed status, change a byte of its reply, answer so, or "
        "redirect it to HOST",
        [&](const Arguments& arguments) {
            strikes.add(arguments[0] + ' ' + arguments[1] + ' ' + arguments[2] + ' ' + arguments[3],
                        parseNumber(arguments[0], 1, INT_MAX),
                        RedfishService::selector(arguments[1], arguments[2]),
                        faultNamed(strikes, arguments[1], arguments[3]));
            return "";
        });
    control.add("strikes", "", "print the strikes that have not fallen yet",
                [&](const Arguments&) { return strikes.describePending(); });
}

} // namespace

/// Another Redfish client's change at a chosen moment of Qarn's work.
void addChangeCommands(Control& control, Strikes& strikes, RedfishService& redfish)
{
    control.add("change", "N METHOD REGEX URI JSON",
                "just before the Nth such request, once, another client patches URI with JSON; the request "
                "is then served",
                [&](const Arguments& arguments) {
                    const Json::Value body = parseObject(arguments[4]);
                    strikes.add("change " + arguments[0] + ' ' + arguments[1] + ' ' + arguments[2] + ' '
                                    + arguments[3],
                                parseNumber(arguments[0], 1, INT_MAX),
                                RedfishService::selector(arguments[1], arguments[2]),
                                [&redfish, uri = arguments[3], body] {
                                    Request request{"PATCH", uri};
                                    request.fromOperator = true;
                                    request.body = body;
                                    redfish.dispatch(request);
                                });
                    return "";
                });
}

void addOperatorCommands(Processor& processor)
{
    addResourceCommands(processor.control, processor.redfish);
    addTrafficCommands(processor.control, processor.redfish);
    addStrikeCommands(processor.control, processor.strikes);
    addChangeCommands(processor.control, processor.strikes, processor.redfish);
}

} // namespace wexosim
