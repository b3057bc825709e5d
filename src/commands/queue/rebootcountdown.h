#pragma once

#include <chrono>

/// The time between the host's accepting a reboot and its going down, which can be an hour. It is known to
/// every Qarn process, so that none begins an installation that the reboot would cut short.
namespace RebootCountdown {

void begin(std::chrono::seconds delay);

/// False again after the reboot, and some minutes after a reboot that was due and did not come.
bool isRunning();

} // namespace RebootCountdown
