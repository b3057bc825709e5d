// The channel devices. Each is a listening SOCK_SEQPACKET socket under the device's name, and
// opening it connects to it; stat, read, write and poll then behave as the driver's do.

#include "next.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdbool.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static const char DevicePrefix[] = "/vmfs/devices/char/vmkdriver/zqvwexo-";

static int failWith(int error, int fd)
{
    close(fd);
    errno = error;
    return -1;
}

// The driver sets a channel up before its open returns, so a processor that hangs the channel up at
// once has done so by then. The simulated processor says when it has accepted the channel, with a
// one-byte message that is taken in here; a test's own processor that says nothing costs a moment.
static void awaitChannel(int fd)
{
    enum { ReadyWaitMs = 1000 };
    struct pollfd request = {.fd = fd, .events = POLLIN};
    if (poll(&request, 1, ReadyWaitMs) <= 0 || (request.revents & POLLIN) == 0)
        return;
    // Only a message of one byte is the greeting: a packet is at least eight.
    char ready = 0;
    if (recv(fd, &ready, 1, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC) == 1 && ready == 1)
        recv(fd, &ready, 1, MSG_DONTWAIT);
}

static int connectToDevice(const char* path, int flags)
{
    struct sockaddr_un device = {.sun_family = AF_UNIX};
    struct sockaddr_un claim = {.sun_family = AF_UNIX};
    const size_t length = strnlen(path, sizeof device.sun_path - 1);
    memcpy(device.sun_path, path, length);
    memcpy(claim.sun_path + 1, path, length);

    const int type =
        SOCK_SEQPACKET | (flags & O_CLOEXEC ? SOCK_CLOEXEC : 0) | (flags & O_NONBLOCK ? SOCK_NONBLOCK : 0);
    const int fd = socket(AF_UNIX, type, 0);
    if (fd < 0)
        return -1;
    // Only one socket can hold an abstract name, and it lets go when it is closed: that makes the
    // open exclusive.
    if (bind(fd, (const struct sockaddr*)&claim, sizeof claim) != 0)
        return failWith(EBUSY, fd);
    if (connect(fd, (const struct sockaddr*)&device, sizeof device) != 0)
        return failWith(EIO, fd);
    awaitChannel(fd);
    return fd;
}

// The kernel refuses to open a socket with ENXIO. Every other outcome stands.
static int finishOpen(int result, const char* path, int flags)
{
    const bool isDevice =
        result < 0 && errno == ENXIO && strncmp(path, DevicePrefix, sizeof DevicePrefix - 1) == 0;
    return isDevice ? connectToDevice(path, flags) : result;
}

static mode_t modeArgument(int flags, va_list arguments)
{
    const bool hasMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    return hasMode ? va_arg(arguments, mode_t) : 0;
}

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return finishOpen(NEXT(open)(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return finishOpen(NEXT(open64)(path, flags, mode), path, flags);
}
