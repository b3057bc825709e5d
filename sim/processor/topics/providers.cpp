// Providers. One registers with the list of the resources that it brings; the host may then write those,
// and they go when the provider does.

#include "providers.h"

#include "processor.h"
#include "topics.h"
#include "util.h"

#include <memory>

namespace wexosim {
namespace {

const std::string ProviderPattern = ProvidersUri + "([^/]+)";
const std::string ProvidedPattern = ServiceRootUri + "(Systems/1|SchemaStore|RegistryStore)/.+";

/// What the operator has patched into resources that do not exist yet, by their paths in lower case.
using Presets = std::map<std::string, Json::Value>;

void requireProvided(Resources& resources, const Request& request)
{
    if (request.fromOperator)
        return;
    const Json::Value providers = resources.expanded(ProvidersUri);
    for (const Json::Value& provider : providers["Members"]) {
        for (const Json::Value& resource : provider["Resources"]) {
            if (lowerCase(resource["@odata.id"].asString()) == lowerCase(request.path() + '/'))
                return;
        }
    }
    throw HttpError(Http::NotFound, "ResourceMissingAtURI", "no provider has registered " + request.path());
}

Response registerProvider(Resources& resources, const Request& request)
{
    if (!request.body["Resources"].isArray())
        throw HttpError(Http::BadRequest, "PropertyMissing", "Resources is needed");
    const int status = resources.find(request.path()) ? Http::Ok : Http::Created;
    return {status, resources.at(resources.addMember(ProvidersUri, request.body, request.captures[0]))};
}

Response removeProvider(Resources& resources, const Request& request)
{
    const Json::Value provider = resources.at(request.path());
    for (const Json::Value& resource : provider["Resources"])
        resources.remove(resource["@odata.id"].asString());
    resources.remove(request.path());
    return {Http::NoContent};
}

/// Unlike other lists a task list is merged by index, and a task whose Properties is null stays as it is.
void mergeTasks(Json::Value& tasks, const Json::Value& changes)
{
    for (Json::ArrayIndex i = 0; i < changes.size(); ++i) {
        if (!changes[i]["Properties"].isNull())
            merge(tasks[i], changes[i]);
    }
}

void patchResource(Json::Value& resource, Json::Value changes)
{
    if (Json::Value tasks; changes.removeMember("TaskSettings", &tasks))
        mergeTasks(resource["TaskSettings"], tasks);
    merge(resource, changes);
}

void addProvidedResources(Processor& processor)
{
    Resources& resources = processor.resources;
    const auto presets = std::make_shared<Presets>();

    processor.redfish.route("PUT", ProvidedPattern, [&resources, presets](const Request& request) {
        requireProvided(resources, request);
        if (!request.body.isObject())
            throw HttpError(Http::BadRequest, "MalformedJSON", "a body is needed");
        Json::Value& resource = resources.put(request.path(), request.body);
        if (const auto preset = presets->extract(lowerCase(request.path())))
            patchResource(resource, preset.mapped());
        return Response{Http::NoContent};
    });

    processor.redfish.route("PATCH", ProvidedPattern, [&resources, presets](const Request& request) {
        requireProvided(resources, request);
        if (request.fromOperator && !resources.find(request.path()))
            merge((*presets)[lowerCase(request.path())], request.body);
        else
            patchResource(resources.at(request.path()), request.body);
        return Response{Http::NoContent};
    });
}

} // namespace

void addProviders(Processor& processor)
{
    Resources& resources = processor.resources;
    resources.putCollection(ProvidersUri, "Providers", "#ProviderCollection.ProviderCollection");
    resources.at(ServiceRootUri)["Providers"] = link(ProvidersUri);

    processor.redfish.route("GET", Request{{}, ProvidersUri}.path(), [&processor](const Request& request) {
        Response response = processor.redfish.apply(request);
        if (processor.redfish.forms.countOnlyProviders && !request.fromOperator)
            response.body["Members"] = Json::arrayValue;
        return response;
    });
    processor.redfish.route("PUT", ProviderPattern,
                            [&](const Request& request) { return registerProvider(resources, request); });
    processor.redfish.route("DELETE", ProviderPattern,
                            [&](const Request& request) { return removeProvider(resources, request); });
    addProvidedResources(processor);
}

} // namespace wexosim
