/*
 * Reads and changes Qarn's and the appliance's namespaces by way of resource(), patch() and
 * simctl(). The getters fetch their resource anew, so they show the state at the time of the call.
 */
#include "simnamespaces.h"

namespace sim {

std::string rootMember(const std::string& name)
{
    // A member that is absent reads as empty text.
    return resource(RootUri)[name].asString();
}

std::string setting(const std::string& name)
{
    return resource(SettingsUri)[name].asString();
}

void applianceRequest(const std::string& json)
{
    simctl({"appliance", "request", json});
}

void applianceTasks(const std::string& jsonArray)
{
    simctl({"appliance", "tasks", R"({"TaskSettings": )" + jsonArray + "}"});
}

std::string applianceState()
{
    return resource(ServerSettingsUri)["InstallState"]["State"].asString();
}

void setTpmEnabled(bool enabled)
{
    const std::string state = enabled ? "Enabled" : "Absent";
    patch("/redfish/v1/Systems/1/", R"({"TrustedModules": [{"Status": {"State": ")" + state + R"("}}]})");
}

} // namespace sim
