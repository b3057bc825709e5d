#include "resources.h"

#include "http.h"
#include "util.h"

#include <utility>

namespace wexosim {
namespace {

constexpr char IdMember[] = "@odata.id";
constexpr char Members[] = "Members";
constexpr char MemberCount[] = "Members@odata.count";

std::string withTrailingSlash(const std::string& uri)
{
    return !uri.empty() && uri.back() == '/' ? uri : uri + '/';
}

std::string keyOf(const std::string& uri)
{
    return lowerCase(withTrailingSlash(uri));
}

std::string parentKeyOf(const std::string& key)
{
    return key.substr(0, key.rfind('/', key.size() - 2) + 1);
}

void unlink(Json::Value& collection, const std::string& key)
{
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& member : collection[Members]) {
        if (keyOf(member[IdMember].asString()) != key)
            kept.append(member);
    }
    collection[MemberCount] = kept.size();
    collection[Members] = std::move(kept);
}

} // namespace

Json::Value& Resources::put(const std::string& uri, Json::Value body)
{
    body[IdMember] = withTrailingSlash(uri);
    return m_resources[keyOf(uri)] = std::move(body);
}

Json::Value& Resources::putCollection(const std::string& uri, const std::string& name,
                                      const std::string& type)
{
    Json::Value collection;
    collection["@odata.type"] = type;
    collection["Name"] = name;
    collection[Members] = Json::arrayValue;
    collection[MemberCount] = 0;
    return put(uri, std::move(collection));
}

std::string Resources::addMember(const std::string& collectionUri, Json::Value body, std::string id)
{
    Json::Value& collection = at(collectionUri);
    if (id.empty())
        id = std::to_string(++m_lastNumbers[keyOf(collectionUri)]);
    const std::string uri = collection[IdMember].asString() + id + '/';
    if (!find(uri)) {
        collection[Members].append(link(uri));
        collection[MemberCount] = collection[Members].size();
    }
    body["Id"] = id;
    put(uri, std::move(body));
    return uri;
}

void Resources::remove(const std::string& uri)
{
    const std::string key = keyOf(uri);
    auto below = m_resources.lower_bound(key);
    while (below != m_resources.end() && below->first.compare(0, key.size(), key) == 0)
        below = m_resources.erase(below);
    if (Json::Value* parent = find(parentKeyOf(key)); parent && parent->isMember(Members))
        unlink(*parent, key);
}

Json::Value* Resources::find(const std::string& uri)
{
    const auto resource = m_resources.find(keyOf(uri));
    return resource == m_resources.end() ? nullptr : &resource->second;
}

Json::Value& Resources::at(const std::string& uri)
{
    if (Json::Value* resource = find(uri))
        return *resource;
    throw HttpError(Http::NotFound, "ResourceMissingAtURI", uri);
}

Json::Value Resources::expanded(const std::string& uri)
{
    Json::Value resource = at(uri);
    if (!resource.isMember(Members))
        return resource;
    for (Json::Value& member : resource[Members]) {
        if (const Json::Value* target = find(std::as_const(member)[IdMember].asString()))
            member = *target;
    }
    return resource;
}

Json::Value link(const std::string& uri)
{
    Json::Value object;
    object[IdMember] = uri;
    return object;
}

void merge(Json::Value& target, const Json::Value& changes)
{
    if (!target.isObject() || !changes.isObject()) {
        target = changes;
        return;
    }
    for (const std::string& name : changes.getMemberNames())
        merge(target[name], changes[name]);
}

} // namespace wexosim
