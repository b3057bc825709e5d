/*
 * Drives the simulated server through its simctl program: the functions build an argument list and
 * pass it to simctl(), which runs it as one shell command and returns the output.
 */
#include "sim.h"

namespace sim {

std::string simctl(const std::vector<std::string>& arguments)
{
    std::string line = "simctl";
    // Quoting keeps JSON with blanks or quotation marks a single argument.
    for (const std::string& argument : arguments)
        line += " " + quote(argument);
    return shell(line);
}

Json::Value resource(const std::string& uri)
{
    return parseJson(simctl({"get", uri}));
}

void patch(const std::string& uri, const std::string& json)
{
    simctl({"patch", uri, json});
}

std::string queueFile(const std::filesystem::path& file, const std::string& itemJson,
                      const std::string& componentJson)
{
    return simctl({"queue", file, itemJson, componentJson});
}

std::string queueItem(const std::string& json)
{
    return simctl({"queue", "--json", json});
}

std::vector<std::string> requests()
{
    return lines(simctl({"requests"}));
}

void setSecurity(int state, const std::string& login)
{
    // An empty login sends no login command, so the current one stays.
    if (!login.empty())
        simctl({"login", login});
    simctl({"security-state", std::to_string(state)});
}

} // namespace sim
