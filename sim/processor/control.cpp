#include "control.h"

#include "eventloop.h"
#include "protocol.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iterator>
#include <sstream>

namespace wexosim {
namespace {

constexpr int UsageColumns = 46;

Arguments words(const std::string& text)
{
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), {}};
}

bool fits(const Arguments& arguments, const Arguments& parameters)
{
    const size_t required = std::count_if(parameters.begin(), parameters.end(),
                                          [](const std::string& word) { return word.front() != '['; });
    return arguments.size() >= required && arguments.size() <= parameters.size();
}

} // namespace

void Control::add(const std::string& name, const std::string& parameters, const std::string& summary,
                  Handler handler)
{
    m_commands.push_back(
        {words(name), words(parameters), name + " " + parameters, summary, std::move(handler)});
}

void Control::listen(EventLoop& loop)
{
    loop.watch(listenAt(protocol::SocketPath, SOCK_STREAM), [this](int listener) {
        const Descriptor connection(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        serve(connection.get());
    });
}

void Control::serve(int connection) const
{
    try {
        const protocol::Message request = protocol::receiveMessage(connection);
        std::filesystem::current_path(request.at(0));
        protocol::sendMessage(connection, {execute({request.begin() + 1, request.end()}), ""});
    } catch (const std::exception& error) {
        protocol::sendMessage(connection, {"", error.what()});
    }
    std::filesystem::current_path("/");
}

std::string Control::execute(const Arguments& line) const
{
    if (line.empty() || line[0] == "help" || line[0] == "--help")
        return help();

    const Command* longest = nullptr;
    for (const Command& command : m_commands) {
        const bool isNamed = command.name.size() <= line.size()
                             && std::equal(command.name.begin(), command.name.end(), line.begin());
        if (isNamed && (!longest || command.name.size() > longest->name.size()))
            longest = &command;
    }
    if (!longest)
        throw std::invalid_argument("unknown command '" + line[0] + "' (try simctl help)");

    const Arguments arguments(line.begin() + longest->name.size(), line.end());
    if (!fits(arguments, longest->parameters))
        throw std::invalid_argument("usage: simctl " + longest->usage);
    return longest->handler(arguments);
}

std::string Control::help() const
{
    std::ostringstream text;
    text << "usage: simctl COMMAND; an argument \"-\" stands for the text on standard input\n\n";
    for (const Command& command : m_commands)
        text << "  " << std::left << std::setw(UsageColumns) << command.usage << ' ' << command.summary
             << '\n';
    return text.str();
}

} // namespace wexosim
