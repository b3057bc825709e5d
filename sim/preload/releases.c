// Record locks whose release waits. A process may do more once it has released a lock, or do it before:
// to show which, a test names files, one path a line, in /sim/run/held-releases. A close by which a process
// gives up its own record lock on such a file then waits, up to a minute of real time, until
// /sim/run/release exists, and /sim/run/release-held tells while it waits.
//
// The list is read once a process, at its first close, so a process that started with no list pays nothing
// more.

#include "next.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

enum { MostHeld = 4, WaitSlices = 6000 };

static const char HeldList[] = "/sim/run/held-releases";
static const char Release[] = "/sim/run/release";
static const char Held[] = "/sim/run/release-held";

static char* held[MostHeld];
static int heldCount;
static pthread_once_t listRead = PTHREAD_ONCE_INIT;

static void readList(void)
{
    FILE* list = fopen(HeldList, "re");
    if (!list)
        return;
    char line[PATH_MAX + 2];
    while (heldCount < MostHeld && fgets(line, sizeof line, list)) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] != '\0')
            held[heldCount++] = strdup(line);
    }
    fclose(list);
}

// By the file, not by the name that the descriptor shows: a file made under another name and linked into
// place shows its first one.
static bool isListed(int fd)
{
    struct stat opened;
    if (fstat(fd, &opened) != 0)
        return false;
    for (int i = 0; i < heldCount; ++i) {
        struct stat listed;
        if (held[i] && stat(held[i], &listed) == 0 && listed.st_dev == opened.st_dev
            && listed.st_ino == opened.st_ino)
            return true;
    }
    return false;
}

// Whether this process holds a POSIX record lock on the file, as the kernel lists it.
static bool holdsLockOn(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return false;
    FILE* locks = fopen("/proc/locks", "re");
    if (!locks)
        return false;
    bool found = false;
    char line[256];
    while (!found && fgets(line, sizeof line, locks)) {
        char kind[16];
        int pid = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long inode = 0;
        if (sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%lu", kind, &pid, &major, &minor, &inode) == 5)
            found = strcmp(kind, "POSIX") == 0 && pid == getpid() && inode == status.st_ino
                    && makedev(major, minor) == status.st_dev;
    }
    fclose(locks);
    return found;
}

static void awaitRelease(void)
{
    FILE* marker = fopen(Held, "we");
    if (marker)
        fclose(marker);
    // Slices shorter than the clock's skipped sleeps, so that the wait is real.
    const struct timespec slice = {0, 10 * 1000 * 1000};
    for (int i = 0; i < WaitSlices && access(Release, F_OK) != 0; ++i)
        NEXT(nanosleep)(&slice, NULL);
    unlink(Held);
}

int close(int fd)
{
    const int saved = errno;
    pthread_once(&listRead, readList);
    if (heldCount > 0 && isListed(fd) && holdsLockOn(fd))
        awaitRelease();
    errno = saved;
    return NEXT(close)(fd);
}
