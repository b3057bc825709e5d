#pragma once

// The update task queue, and what working through it did to the host.

#include "sim.h"

namespace sim {

inline const std::string QueueUri = "/redfish/v1/UpdateService/UpdateTaskQueue/";

/// Makes /tmp/NAME with `mkcomponent bundle` or `mkcomponent firmware`, and queues it as queueFile() does.
std::string queueBundle(const std::string& name, const std::string& arguments = {},
                        const std::string& itemJson = "{}", const std::string& componentJson = "{}");
std::string queueFirmware(const std::string& name, const std::string& arguments = {},
                          const std::string& itemJson = "{}", const std::string& componentJson = "{}");
std::string queueReset(const std::string& itemJson = "{}");

/// Every item in order, as its state and, when it has a result, a blank and that result's message id.
std::vector<std::string> queueStates();

/// The calls of esxcli so far that begin with the words.
std::vector<std::string> esxcliCalls(const std::string& words);

/// How often a bundle was handed to esxcli for installation, or a firmware runner was started.
size_t installationCount();
bool rebootRequested();

/// Returns once no walk is at work, nor an installer that has outlived its walk.
void waitForInstallers();

} // namespace sim
