// The clock. In Qarn and in the test programs a long sleep passes in a moment, and the clocks of
// that process move on by the rest. The machine's own tools always sleep for real.
//
// Each process keeps its own lead, so that a service which races ahead cannot use up the time-outs
// of a command beside it. A child inherits the lead of the wall clock: the uptime that esxcli
// reports then fits its caller's time, and the boot time stays fixed.

#include "next.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

typedef int64_t Nanoseconds;

enum { Microsecond = 1000, Millisecond = 1000 * Microsecond, Second = 1000 * Millisecond };

enum {
    ShortestSkippedSleep = 50 * Millisecond,
    LongestPause = 200 * Millisecond,
    // The first sleeps of a process often wait for another process, so the pace starts gently.
    FirstSpeedUp = 50,
    SpeedUpPerSkippedSecond = 4,
    TopSpeedUp = 3600,
    // Pausing for twice the processor time used keeps a polling service to a third of a core.
    PausePerWork = 2,
    LongestCountedWork = 25 * Millisecond,
    StopPollInterval = 20 * Millisecond,
    StopPolls = 750,
};

#define LEAD_VARIABLE "SIM_CLOCK_LEAD"

static bool skipsSleeps;
static Nanoseconds inheritedLead;
static _Atomic Nanoseconds skipped;
static _Atomic pid_t askedToStop;

static bool startsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

__attribute__((constructor)) static void setUpClock(void)
{
    const char* lead = getenv(LEAD_VARIABLE);
    inheritedLead = lead ? strtoll(lead, NULL, 10) : 0;

    char program[PATH_MAX] = "";
    if (readlink("/proc/self/exe", program, sizeof program - 1) > 0)
        skipsSleeps = startsWith(program, "/opt/qarn/") || startsWith(program, "/sim/build/tests/");
}

static Nanoseconds fromTimespec(struct timespec time)
{
    return (Nanoseconds)time.tv_sec * Second + time.tv_nsec;
}

static struct timespec toTimespec(Nanoseconds time)
{
    return (struct timespec){.tv_sec = time / Second, .tv_nsec = time % Second};
}

static Nanoseconds smaller(Nanoseconds a, Nanoseconds b)
{
    return a < b ? a : b;
}

static Nanoseconds leadOf(clockid_t clock)
{
    switch (clock) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
        return inheritedLead + skipped;
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_COARSE:
    case CLOCK_MONOTONIC_RAW:
    case CLOCK_BOOTTIME:
        return skipped;
    default:
        return 0;
    }
}

static Nanoseconds workSinceLastSleep(void)
{
    static _Thread_local Nanoseconds before;
    struct timespec used;
    NEXT(clock_gettime)(CLOCK_THREAD_CPUTIME_ID, &used);
    const Nanoseconds work = fromTimespec(used) - before;
    before += work;
    return work;
}

// The real time that a skipped sleep takes.
static Nanoseconds pauseFor(Nanoseconds wanted)
{
    const int64_t speedUp = smaller(FirstSpeedUp + skipped / Second * SpeedUpPerSkippedSecond, TopSpeedUp);
    const Nanoseconds paced = smaller(wanted / speedUp, LongestPause);
    const Nanoseconds rest = smaller(workSinceLastSleep(), LongestCountedWork) * PausePerWork;
    return wanted >= Second && rest > paced ? rest : paced;
}

static void moveClocksOn(Nanoseconds amount)
{
    static char variable[sizeof LEAD_VARIABLE "=-9223372036854775808"];
    skipped += amount;
    snprintf(variable, sizeof variable, LEAD_VARIABLE "=%lld", (long long)leadOf(CLOCK_REALTIME));
    putenv(variable);
}

// An ended process has no program any more, even while it waits to be reaped.
static bool isAlive(pid_t process)
{
    char link[sizeof "/proc/-2147483648/exe"];
    snprintf(link, sizeof link, "/proc/%d/exe", process);
    return access(link, F_OK) == 0;
}

// The minutes that a command grants the service to stop would pass before a loaded machine has even
// run it. So the first sleep after the request waits for the service in real time, for a while.
static void awaitRequestedStop(void)
{
    const pid_t process = atomic_exchange(&askedToStop, 0);
    const struct timespec interval = toTimespec(StopPollInterval);
    for (int polls = 0; process > 0 && polls < StopPolls && isAlive(process); ++polls)
        NEXT(nanosleep)(&interval, NULL);
}

int kill(pid_t process, int signalNumber)
{
    if (signalNumber == SIGUSR1)
        askedToStop = process;
    return NEXT(kill)(process, signalNumber);
}

int nanosleep(const struct timespec* duration, struct timespec* remaining)
{
    const Nanoseconds wanted = fromTimespec(*duration);
    if (!skipsSleeps || wanted < ShortestSkippedSleep || getenv("SIM_REAL_TIME"))
        return NEXT(nanosleep)(duration, remaining);

    awaitRequestedStop();
    const Nanoseconds pause = pauseFor(wanted);
    const struct timespec real = toTimespec(pause);
    struct timespec left = {0};
    if (NEXT(nanosleep)(&real, &left) != 0) {
        if (remaining)
            *remaining = toTimespec(wanted - pause + fromTimespec(left));
        return -1;
    }
    moveClocksOn(wanted - pause);
    return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* time, struct timespec* remaining)
{
    if (flags & TIMER_ABSTIME) {
        const Nanoseconds end = fromTimespec(*time) - leadOf(clock);
        const struct timespec real = toTimespec(end > 0 ? end : 0);
        return NEXT(clock_nanosleep)(clock, flags, &real, remaining);
    }
    return nanosleep(time, remaining) == 0 ? 0 : errno;
}

int usleep(useconds_t microseconds)
{
    const struct timespec duration = toTimespec((Nanoseconds)microseconds * Microsecond);
    return nanosleep(&duration, NULL);
}

unsigned sleep(unsigned seconds)
{
    struct timespec duration = {.tv_sec = seconds};
    return nanosleep(&duration, &duration) == 0 ? 0 : (unsigned)duration.tv_sec;
}

int clock_gettime(clockid_t clock, struct timespec* now)
{
    const int result = NEXT(clock_gettime)(clock, now);
    if (result == 0)
        *now = toTimespec(fromTimespec(*now) + leadOf(clock));
    return result;
}

int gettimeofday(struct timeval* now, void* zone)
{
    const int result = NEXT(gettimeofday)(now, zone);
    if (result == 0) {
        const Nanoseconds real = (Nanoseconds)now->tv_sec * Second + now->tv_usec * Microsecond;
        const struct timespec ahead = toTimespec(real + leadOf(CLOCK_REALTIME));
        TIMESPEC_TO_TIMEVAL(now, &ahead);
    }
    return result;
}

time_t time(time_t* result)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (result)
        *result = now.tv_sec;
    return now.tv_sec;
}
