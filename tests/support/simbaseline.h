#pragma once

// A baseline on its way through stage and deploy, as a test of the installed executable sees it.

#include "simnamespaces.h"

#include <set>

namespace sim {

// The two editions of the service pack, by the name of their image.
inline const std::string BrandedImage = "branded.iso";
inline const std::string DebrandedImage = "debranded.iso";

inline const std::string StagingDirectory = "/var/tmp/qarn/stagingdirectory";

/// The packages of either image; on a fresh server all apply.
inline const std::set<std::string> ImagePackages = {
    "cp000101.vqexe", "driver-sata-3.1.0-2.x86_64.rpm", "firmware-nic-1.20.0-1.x86_64.rpm",
    "health-agent-5.2.0-7.x86_64.rpm", "legacy-tools-1.4.0-1.x86_64.rpm"};

std::string imageUri(const std::string& image);

/// Makes the task queue unreadable, without which no command stages or deploys a baseline.
void breakTaskQueue();

/// Makes the image the administrator's pending request, and breaks the task queue.
void requestBaseline(const std::string& image);

/// The same as a request of the appliance, which Qarn has taken over. `json` adds members to it.
void requestBaselineAsAppliance(const std::string& image, const std::string& json = "{}");

/// Replaces the image by a copy that a test may change, and gives its package directory.
std::string editImage(const std::string& image);

/// Adds a line that steers the update manager; see sim/README.md.
void steerUpdateManager(const std::string& line);

/// The operations for which the update manager has run so far: "stage", "deploy", "verify".
std::vector<std::string> updateManagerRuns();

/// The request's state and, after a blank, its message id.
std::string requestOutcome();
std::vector<std::string> additionalMessageIds();

/// The names of the packages in a staging directory.
std::set<std::string> stagedPackages(const std::string& directory = StagingDirectory);

/// Whether the virtual DVD drive is empty and the host has no image mounted.
bool isImageEjected();

} // namespace sim
