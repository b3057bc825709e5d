// The management appliance, which is a provider too: its server settings and its configuration tasks.

#include "processor.h"
#include "providers.h"
#include "topics.h"
#include "util.h"

namespace wexosim {
namespace {

const std::string ProviderId = "tandor";
const std::string ServerSettingsUri = ServiceRootUri + "Systems/1/zqvserversettings/";
const std::string TasksUri = ServerSettingsUri + "tasksettings/";

/// Takes charge of the server, without a request, unless that has happened before.
void arrive(Resources& resources)
{
    if (resources.find(ServerSettingsUri))
        return;

    Json::Value provider;
    provider["Name"] = "Vyrn Tandor";
    provider["Resources"].append(link(ServerSettingsUri));
    provider["Resources"].append(link(TasksUri));
    resources.addMember(ProvidersUri, provider, ProviderId);

    resources.put(ServerSettingsUri, parseObject(R"({
        "@odata.type": "#ZqvServerSettings.v1_0_0.ZqvServerSettings",
        "ApplianceUri": "https://tandor.example.com",
        "BaselineUri": "",
        "EnableWexoQueuedUpdates": true,
        "ForceInstall": false,
        "InstallType": "FirmwareAndSoftware",
        "InstallState": {"State": "Idle", "MessageID": "", "AdditionalMessageIDs": []}
    })"));
    resources.put(TasksUri, parseObject(R"({"TaskSettings": []})"));
}

} // namespace

void addAppliance(Processor& processor)
{
    Resources& resources = processor.resources;

    processor.control.add(
        "appliance request", "[JSON]", "let the appliance take charge, and change its server settings",
        [&](const Arguments& arguments) {
            const Json::Value changes = parseObject(arguments.empty() ? "{}" : arguments[0]);
            arrive(resources);
            merge(resources.at(ServerSettingsUri), changes);
            return "";
        });
    processor.control.add("appliance tasks", "JSON",
                          R"(the same, and replace its tasks: {"TaskSettings": [...]})",
                          [&](const Arguments& arguments) {
                              const Json::Value tasks = parseObject(arguments[0]);
                              arrive(resources);
                              resources.put(TasksUri, tasks);
                              return "";
                          });
    processor.control.add("appliance leave", "", "remove the appliance's namespaces", [&](const Arguments&) {
        resources.remove(ServerSettingsUri);
        resources.remove(ProvidersUri + ProviderId);
        return "";
    });
}

} // namespace wexosim
