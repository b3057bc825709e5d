// Folders whose listing fails. A disk that fails under a folder makes reading it end with EIO after it
// has opened; the file systems of the server never do, so a test names such folders, one path a line, in
// /sim/run/unreadable-folders.
//
// Every program of the server reads folders, Qt's start-up alone over a thousand entries, so the list is
// read once a process, at its first listing, and a process that started with no list pays nothing more.

#include "next.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { MostListed = 16 };

static const char UnreadableList[] = "/sim/run/unreadable-folders";

static char* listed[MostListed];
static int listedCount;
static pthread_once_t listRead = PTHREAD_ONCE_INIT;

static void readList(void)
{
    FILE* list = fopen(UnreadableList, "re");
    if (!list)
        return;
    char line[PATH_MAX + 2];
    while (listedCount < MostListed && fgets(line, sizeof line, list)) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] != '\0')
            listed[listedCount++] = strdup(line);
    }
    fclose(list);
}

static bool isListed(const char* path)
{
    for (int i = 0; i < listedCount; ++i) {
        if (listed[i] && strcmp(listed[i], path) == 0)
            return true;
    }
    return false;
}

static bool isUnreadable(DIR* directory)
{
    pthread_once(&listRead, readList);
    if (listedCount == 0)
        return false;

    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd(directory));
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    return isListed(path);
}

struct dirent* readdir(DIR* directory)
{
    const int saved = errno;
    if (isUnreadable(directory)) {
        errno = EIO;
        return NULL;
    }
    errno = saved;
    return NEXT(readdir)(directory);
}

struct dirent64* readdir64(DIR* directory)
{
    const int saved = errno;
    if (isUnreadable(directory)) {
        errno = EIO;
        return NULL;
    }
    errno = saved;
    return NEXT(readdir64)(directory);
}
