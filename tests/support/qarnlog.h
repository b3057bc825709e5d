#pragma once

// What the installed executable, or an application object in a test, has logged so far.

#include "logmatcher.h"
#include "sim.h"

namespace sim {

inline std::string logsNamed(const std::string& baseName)
{
    return run("cat /var/tmp/qarn/" + baseName + "_*.log").out;
}

inline std::string commandLog()
{
    return logsNamed("qarn");
}

inline std::string serviceLog()
{
    return logsNamed("qarnservice");
}

/// How often the service has logged the message.
inline int countInServiceLog(const std::string& message)
{
    const std::string log = withoutWhiteSpace(serviceLog());
    const std::string text = withoutWhiteSpace(message);
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

} // namespace sim
