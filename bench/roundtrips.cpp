// The least that a download costs: packets of its sizes between two processes, and nothing done with them.
//
// usage: roundtrips COUNT

#include <cstdlib>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A request for a chunk and its reply, as they travel on a secured channel.
constexpr ssize_t RequestSize = 200;
constexpr ssize_t ReplySize = 2104;

char packet[ReplySize];

void answer(int socket)
{
    while (read(socket, packet, sizeof packet) == RequestSize
           && write(socket, packet, ReplySize) == ReplySize) {
    }
}

bool ask(int socket, long count)
{
    for (; count > 0; --count) {
        if (write(socket, packet, RequestSize) != RequestSize
            || read(socket, packet, sizeof packet) != ReplySize)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int ends[2];
    if (argc != 2 || socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0)
        return EXIT_FAILURE;

    if (fork() == 0) {
        close(ends[0]);
        answer(ends[1]);
        return EXIT_SUCCESS;
    }
    close(ends[1]);
    const bool answered = ask(ends[0], std::atol(argv[1]));
    close(ends[0]);
    wait(nullptr);
    return answered ? EXIT_SUCCESS : EXIT_FAILURE;
}
