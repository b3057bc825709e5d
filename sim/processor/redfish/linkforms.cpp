#include "linkforms.h"

namespace wexosim {
namespace {

const std::string Host = "127.0.0.1";

std::string relativeTo(const std::string& requestUri, const std::string& target)
{
    const std::string base = requestUri.substr(0, requestUri.find('?'));
    const size_t question = target.find('?');
    if (question != std::string::npos && target.substr(0, question) == base)
        return target.substr(question);
    // Up to the root, one step beyond it, which resolves to the root as well, and down again through a
    // segment that names the current one.
    std::string climb = "../";
    const std::string folder = base.substr(0, base.rfind('/') + 1);
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        climb += "../";
    return climb + "./" + target.substr(1) + (question == std::string::npos ? "#link" : "");
}

std::string spelled(const std::string& requestUri, const std::string& target, LinkForm form)
{
    if (target.empty() || target[0] != '/')
        return target;
    switch (form) {
    case LinkForm::NetworkPath:
        return "//" + Host + target;
    case LinkForm::Url:
        return "https://" + Host + target;
    case LinkForm::Relative:
        return relativeTo(requestUri, target);
    case LinkForm::Path:
        break;
    }
    return target;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void spellIn(Json::Value& value, const std::string& requestUri, LinkForm form, bool isAction = false)
{
    if (value.isArray()) {
        for (Json::Value& item : value)
            spellIn(item, requestUri, form);
        return;
    }
    if (!value.isObject())
        return;
    for (const std::string& name : value.getMemberNames()) {
        Json::Value& member = value[name];
        const bool isLink = name == "@odata.id" || endsWith(name, "@odata.nextLink") || name == "TaskMonitor"
                            || (isAction && name == "target");
        if (isLink && member.isString())
            member = spelled(requestUri, member.asString(), form);
        else if (name == "Actions" && member.isObject())
            for (const std::string& action : member.getMemberNames())
                spellIn(member[action], requestUri, form, /*isAction=*/true);
        else
            spellIn(member, requestUri, form);
    }
}

} // namespace

void spellLinks(Response& response, const std::string& requestUri, LinkForm form)
{
    if (form == LinkForm::Path)
        return;
    spellIn(response.body, requestUri, form);
    if (const auto location = response.headers.find("Location"); location != response.headers.end())
        location->second = spelled(requestUri, location->second, form);
}

} // namespace wexosim
