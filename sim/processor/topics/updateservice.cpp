// The update service: its task queue and its component repository.

#include "processor.h"
#include "topics.h"
#include "util.h"

#include <filesystem>
#include <set>

namespace wexosim {
namespace {

constexpr char UpdateServiceUri[] = "/redfish/v1/UpdateService/";
constexpr char QueueUri[] = "/redfish/v1/UpdateService/UpdateTaskQueue/";
constexpr char RepositoryUri[] = "/redfish/v1/UpdateService/ComponentRepository/";

Json::Value optionalObject(const Arguments& arguments, size_t index)
{
    return index < arguments.size() ? parseObject(arguments[index]) : Json::Value(Json::objectValue);
}

std::string appendItem(Resources& resources, const Json::Value& members)
{
    Json::Value item = parseObject(R"({
        "@odata.type": "#ComponentUpdateTask.v1_2_0.ComponentUpdateTask",
        "Name": "Update task",
        "State": "Pending",
        "UpdatableBy": ["RuntimeAgent"]
    })");
    item["Created"] = currentDateTime();
    merge(item, members);
    return resources.addMember(QueueUri, item);
}

Json::Value describeComponent(const std::filesystem::path& file, size_t size)
{
    Json::Value component = parseObject(R"({
        "@odata.type": "#Component.v1_0_1.Component",
        "Version": "1.0.0",
        "Locked": true,
        "Activates": "Immediately",
        "Criticality": "Recommended",
        "UpdatableBy": ["RuntimeAgent"]
    })");
    component["Name"] = file.stem().string();
    component["Filename"] = file.filename().string();
    component["SizeBytes"] = Json::UInt64{size};
    return component;
}

std::string queueFile(Processor& processor, const Arguments& arguments)
{
    const Json::Value itemMembers = optionalObject(arguments, 1);
    std::string content = readFile(arguments[0]);
    Json::Value component = describeComponent(arguments[0], content.size());
    merge(component, optionalObject(arguments, 2));
    processor.repositoryFiles[component["Filename"].asString()] = std::move(content);

    Json::Value item;
    item["Command"] = "ApplyUpdate";
    item["Name"] = component["Name"];
    item["Filename"] = component["Filename"];
    item["Component"] = processor.resources.addMember(RepositoryUri, component);
    merge(item, itemMembers);
    return appendItem(processor.resources, item);
}

// An agent may report on an item, but not change what it asks for.
void checkReport(const Json::Value& report)
{
    static const std::set<std::string> States = {"Pending", "InProgress", "Complete",
                                                 "Expired", "Exception",  "Canceled"};

    for (const std::string& name : report.getMemberNames()) {
        const Json::Value& value = report[name];
        const bool isValid = (name == "State" && value.isString() && States.count(value.asString()))
                             || (name == "ResultLog" && value.isString())
                             || (name == "Result" && value.isObject() && value["MessageId"].isString());
        if (!isValid)
            throw HttpError(Http::BadRequest, "PropertyNotWritable", name + " cannot be set to that");
    }
}

void addResources(Resources& resources)
{
    resources.putCollection(QueueUri, "Update Task Queue",
                            "#UpdateTaskQueueCollection.UpdateTaskQueueCollection");
    resources.putCollection(RepositoryUri, "Component Repository",
                            "#ComponentRepositoryCollection.ComponentRepositoryCollection");
    Json::Value& service = resources.put(UpdateServiceUri, parseObject(R"({
        "@odata.type": "#UpdateService.v1_1_1.UpdateService",
        "Id": "UpdateService",
        "Name": "Update Service"
    })"));
    service["UpdateTaskQueue"] = link(QueueUri);
    service["ComponentRepository"] = link(RepositoryUri);
    resources.at(ServiceRootUri)["UpdateService"] = link(UpdateServiceUri);
}

} // namespace

void addUpdateService(Processor& processor)
{
    addResources(processor.resources);

    processor.redfish.route("PATCH", std::string(QueueUri) + "[^/]+", [&](const Request& request) {
        if (!request.fromOperator)
            checkReport(request.body);
        return processor.redfish.apply(request);
    });

    processor.control.add("queue", "FILE [ITEM_JSON] [COMPONENT_JSON]",
                          "queue a component file and print the item's URI",
                          [&](const Arguments& arguments) { return queueFile(processor, arguments) + '\n'; });
    processor.control.add("queue --json", "JSON", "queue any item and print its URI",
                          [&](const Arguments& arguments) {
                              return appendItem(processor.resources, parseObject(arguments[0])) + '\n';
                          });
}

} // namespace wexosim
