// simctl only carries its command line to the processor, where the commands are (processor/topics/).

#include "protocol.h"

#include <filesystem>
#include <iostream>
#include <sys/un.h>

using namespace wexosim::protocol;

namespace {

Message askProcessor(const Message& request)
{
    sockaddr_un address{AF_UNIX, {}};
    std::copy(std::begin(SocketPath), std::end(SocketPath), address.sun_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("no simulated processor is running here");

    sendMessage(fd, request);
    Message reply = receiveMessage(fd);
    if (reply.size() != 2)
        throw std::runtime_error("the simulated processor has died");
    return reply;
}

} // namespace

int main(int argc, char** argv)
try {
    Message request{std::filesystem::current_path()};
    for (const std::string& argument : Message(argv + 1, argv + argc))
        request.push_back(argument == "-" ? readToEnd(STDIN_FILENO) : argument);

    const Message reply = askProcessor(request);
    if (!reply[1].empty())
        throw std::runtime_error(reply[1]);
    return std::cout << reply[0] << std::flush ? 0 : 1;
} catch (const std::exception& error) {
    std::cerr << "simctl: " << error.what() << '\n';
    return 1;
}
