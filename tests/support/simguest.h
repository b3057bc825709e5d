#pragma once

// For tests that act as guest, the server's unprivileged user: they plant files and hold locks that
// are not root's.

#include "sim.h"

#include <gtest/gtest.h>

/// Skips the test, and says why, in a server that has no second user.
#define SKIP_UNLESS_GUEST()                                                                                  \
    do {                                                                                                     \
        if (!sim::hasGuest())                                                                                \
            GTEST_SKIP() << "this machine lets the simulated server map no second user; run it as root";     \
    } while (false)
