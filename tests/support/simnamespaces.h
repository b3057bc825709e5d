#pragma once

// Qarn's namespaces and the appliance's, as a test sees them from outside.

#include "sim.h"

namespace sim {

// For resource() and patch(). A patch of one of Qarn's namespaces that does not exist yet takes effect
// when Qarn creates it, so a test can choose its settings before the first command.
inline const std::string RootUri = "/redfish/v1/Systems/1/zqvqarn/";
inline const std::string SettingsUri = RootUri + "settings/";
inline const std::string InventoryUri = RootUri + "systeminventory/";
inline const std::string TaskSettingsUri = RootUri + "tasksettings/";
inline const std::string ProviderUri = "/redfish/v1/Providers/zqvqarn/";

inline const std::string ServerSettingsUri = "/redfish/v1/Systems/1/zqvserversettings/";
inline const std::string ApplianceTasksUri = ServerSettingsUri + "tasksettings/";

inline const std::string ManagerUri = "/redfish/v1/Managers/1/";
inline const std::string FloppyUri = ManagerUri + "VirtualMedia/1/";
inline const std::string DvdUri = ManagerUri + "VirtualMedia/2/";

/// A member of Qarn's root namespace, or of its Settings, as text.
std::string rootMember(const std::string& name);
std::string setting(const std::string& name);

/// Puts the appliance in charge, and changes members of its server settings.
void applianceRequest(const std::string& json = "{}");

/// Puts the appliance in charge, and replaces its task list by a JSON array.
void applianceTasks(const std::string& jsonArray);

/// The state of the appliance's request, to which Qarn copies its progress.
std::string applianceState();

void setTpmEnabled(bool enabled);

} // namespace sim
