// Folders whose listing fails. A disk that fails under a folder makes reading it end with EIO after it
// has opened; the file systems of the server never do, so a test names such folders, one path a line, in
// /sim/run/unreadable-folders.

#include "next.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static const char UnreadableList[] = "/sim/run/unreadable-folders";

static bool isUnreadable(DIR* directory)
{
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd(directory));
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';

    FILE* list = fopen(UnreadableList, "re");
    if (!list)
        return false;
    bool listed = false;
    char line[PATH_MAX + 2];
    while (!listed && fgets(line, sizeof line, list)) {
        line[strcspn(line, "\n")] = '\0';
        listed = strcmp(line, path) == 0;
    }
    fclose(list);
    return listed;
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
