#include "waits.h"

#include <cerrno>
#include <ctime>

namespace {

timespec toTimespec(std::chrono::milliseconds duration)
{
    if (duration < 0ms)
        return {};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    return {seconds.count(), std::chrono::nanoseconds(duration - seconds).count()};
}

} // namespace

void waitFor(std::chrono::milliseconds duration)
{
    timespec left = toTimespec(duration);
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool waitUnlessSignalled(std::chrono::milliseconds duration)
{
    const timespec time = toTimespec(duration);
    return ::nanosleep(&time, nullptr) == 0;
}
