// The host's syslog daemon. It lives in the processor's process only to spare the server another.

#include "processor.h"
#include "topics.h"

#include <fstream>
#include <sys/socket.h>

namespace wexosim {

void addSyslogSink(Processor& processor)
{
    processor.loop.watch(listenAt("/dev/log", SOCK_DGRAM), [](int fd) {
        constexpr size_t LongestMessage = 64 * 1024;

        std::string message(LongestMessage, '\0');
        message.resize(std::max<ssize_t>(recv(fd, message.data(), message.size(), 0), 0));
        if (message.empty() || message.back() != '\n')
            message += '\n';
        std::ofstream("/var/log/syslog.log", std::ios::app) << message;
    });
}

} // namespace wexosim
