/*
 * Builds update components and queues them, then judges the work by the queue resource and by the
 * logs of esxcli and the firmware runners. The logs are read whole, so the counts cover everything
 * logged so far.
 */
#include "simqueue.h"

namespace sim {
namespace {

std::string makeComponent(const std::string& kind, const std::string& name, const std::string& arguments)
{
    const std::string path = "/tmp/" + name;
    // The arguments stay unquoted so that the shell splits them into several words; the path is
    // kept whole.
    shell("mkcomponent " + kind + ' ' + quote(path) + ' ' + arguments);
    return path;
}

std::vector<std::string> logLines(const std::string& path)
{
    return exists(path) ? lines(readFile(path)) : std::vector<std::string>();
}

} // namespace

std::string queueBundle(const std::string& name, const std::string& arguments, const std::string& itemJson,
                        const std::string& componentJson)
{
    return queueFile(makeComponent("bundle", name, arguments), itemJson, componentJson);
}

std::string queueFirmware(const std::string& name, const std::string& arguments, const std::string& itemJson,
                          const std::string& componentJson)
{
    return queueFile(makeComponent("firmware", name, arguments), itemJson, componentJson);
}

std::string queueReset(const std::string& itemJson)
{
    Json::Value item = parseJson(itemJson);
    // Set after parsing, so it replaces any Command in the given item.
    item["Command"] = "ResetServer";
    return queueItem(item.toStyledString());
}

std::vector<std::string> queueStates()
{
    const Json::Value queue = resource(QueueUri + "?$expand=.");
    std::vector<std::string> states;
    for (const Json::Value& item : queue["Members"]) {
        const std::string messageId = item["Result"]["MessageId"].asString();
        states.push_back(item["State"].asString() + (messageId.empty() ? "" : ' ' + messageId));
    }
    return states;
}

std::vector<std::string> esxcliCalls(const std::string& words)
{
    std::vector<std::string> calls;
    for (const std::string& call : logLines("/var/log/esxcli.log")) {
        // rfind from position 0 can match only at the start, so the same words later in a call do
        // not count.
        if (call.rfind(words, 0) == 0)
            calls.push_back(call);
    }
    return calls;
}

size_t installationCount()
{
    // Two install calls and one line in the runners' log give 3.
    return esxcliCalls("software vib install").size() + logLines("/var/log/runners.log").size();
}

bool rebootRequested()
{
    return !esxcliCalls("system shutdown reboot").empty();
}

void waitForInstallers()
{
    // flock blocks until the holder of the queue lock lets go, then runs true and gives the lock
    // up again.
    shell("flock /var/tmp/qarn/queue.lock true");
}

} // namespace sim
