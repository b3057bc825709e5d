#pragma once

// Qarn's service, as the host sees it. A command's waits for the service are skipped, so it may end
// before the service has started or stopped.

#include "sim.h"

namespace sim {

inline bool isServiceRegistered()
{
    return exists("/etc/init.d/qarnd");
}

inline bool isServiceRunning()
{
    return exists("/var/run/qarnd.pid");
}

[[nodiscard]] inline bool awaitService(bool running)
{
    return waitUntil([running] { return isServiceRunning() == running; });
}

} // namespace sim
