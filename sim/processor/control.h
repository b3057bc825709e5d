#pragma once

#include <functional>
#include <string>
#include <vector>

namespace wexosim {

class EventLoop;

using Arguments = std::vector<std::string>;

/// The commands of simctl.
class Control
{
public:
    /// Runs in the working directory of simctl and gives what that prints; it fails by throwing.
    using Handler = std::function<std::string(const Arguments&)>;

    /// `name` is one or more words. `parameters` names the arguments, optional ones in brackets, as in
    /// "URI [JSON]"; the handler is called only with a number of arguments that fits.
    void add(const std::string& name, const std::string& parameters, const std::string& summary,
             Handler handler);

    void listen(EventLoop& loop);

private:
    struct Command
    {
        Arguments name;
        Arguments parameters;
        std::string usage;
        std::string summary;
        Handler handler;
    };

    void serve(int connection) const;
    std::string execute(const Arguments& line) const;
    std::string help() const;

    std::vector<Command> m_commands;
};

} // namespace wexosim
