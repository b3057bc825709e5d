#pragma once

#include <json/json.h>

#include <map>
#include <string>

namespace wexosim {

/// The Redfish resources. A URI is looked up without regard to case and to a trailing slash.
class Resources
{
public:
    /// Creates or replaces a resource, and sets its "@odata.id".
    Json::Value& put(const std::string& uri, Json::Value body);

    /// Creates an empty collection of that "@odata.type", whose "Members" and count addMember() and
    /// remove() keep.
    Json::Value& putCollection(const std::string& uri, const std::string& name, const std::string& type);

    /// Puts a resource into a collection, under the next number unless `id` is given, and gives its
    /// URI. A member with the same id is replaced and keeps its place.
    std::string addMember(const std::string& collectionUri, Json::Value body, std::string id = {});

    /// Removes a resource, everything below it, and its link from the collection above it.
    void remove(const std::string& uri);

    /// Null when there is none.
    Json::Value* find(const std::string& uri);

    /// Throws the HttpError 404 when there is none.
    Json::Value& at(const std::string& uri);

    /// A copy with the members themselves in place of the links to them.
    Json::Value expanded(const std::string& uri);

private:
    std::map<std::string, Json::Value> m_resources;
    std::map<std::string, int> m_lastNumbers;
};

/// {"@odata.id": uri}
Json::Value link(const std::string& uri);

/// Applies a PATCH body: objects are merged member by member, anything else is replaced.
void merge(Json::Value& target, const Json::Value& changes);

} // namespace wexosim
