// The simulated management processor. It returns once it is ready, and serves on in the background.
//
// usage: wexosim [--security-state N] [--login USER:PASSWORD]

#include "processor.h"
#include "topics.h"

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

using namespace wexosim;

namespace {

void applyOptions(Security& security, const Arguments& options)
{
    for (size_t i = 0; i < options.size(); i += 2) {
        if (options[i] == "--security-state")
            security.setState(options.at(i + 1));
        else if (options[i] == "--login")
            security.setAccount(options.at(i + 1));
        else
            throw std::invalid_argument("unknown option " + options[i]);
    }
}

// Standard error stays open, for the last words of a processor that fails.
void detach()
{
    if (daemon(/*nochdir=*/0, /*noclose=*/1) != 0)
        throw std::runtime_error("cannot go to the background");
    const Descriptor nothing(open("/dev/null", O_RDWR));
    dup2(nothing.get(), STDIN_FILENO);
    dup2(nothing.get(), STDOUT_FILENO);
}

} // namespace

int main(int argc, char** argv)
try {
    Processor processor;
    applyOptions(processor.security, {argv + 1, argv + argc});
    addTopics(processor);
    processor.devices.listen();
    processor.control.listen(processor.loop);
    detach();
    processor.loop.run();
} catch (const std::exception& error) {
    std::cerr << "sim: " << error.what() << '\n';
    return 1;
}
