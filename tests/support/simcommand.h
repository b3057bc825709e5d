#pragma once

// Matchers for the sim::Result of a command.

#include "sim.h"

#include <gmock/gmock.h>

namespace sim {

/// Ends with status 0, and has printed the text.
MATCHER_P(SucceedsWith, text, "")
{
    return arg.status == 0 && arg.out.find(text) != std::string::npos;
}

/// Ends with status 1, and has printed the text.
MATCHER_P(FailsWith, text, "")
{
    return arg.status == 1 && arg.out.find(text) != std::string::npos;
}

} // namespace sim
