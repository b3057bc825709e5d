// The service root. Each other topic adds the link to its own resources.

#include "processor.h"
#include "topics.h"
#include "util.h"

namespace wexosim {

void addServiceRoot(Processor& processor)
{
    const std::string sessionServiceUri = ServiceRootUri + "SessionService/";
    Json::Value& sessionService = processor.resources.put(sessionServiceUri, parseObject(R"({
        "@odata.type": "#SessionService.v1_0_0.SessionService",
        "Id": "SessionService",
        "Name": "Session Service"
    })"));
    sessionService["Sessions"] = link(SessionsUri);

    Json::Value& root = processor.resources.put(ServiceRootUri, parseObject(R"({
        "@odata.type": "#ServiceRoot.v1_5_1.ServiceRoot",
        "Id": "RootService",
        "Name": "Wexo Root Service",
        "RedfishVersion": "1.6.0",
        "ProtocolFeaturesSupported": {
            "ExpandQuery": {"ExpandAll": false, "Levels": true, "MaxLevels": 1, "Links": false, "NoLinks": true}
        }
    })"));
    root["SessionService"] = link(sessionServiceUri);
    root["Links"]["Sessions"] = link(SessionsUri);

    // A service that does not take the query does not offer it.
    processor.redfish.route("GET", Request{{}, ServiceRootUri}.path(), [&processor](const Request&) {
        Json::Value body = processor.resources.at(ServiceRootUri);
        if (processor.redfish.forms.refuseExpand)
            body["ProtocolFeaturesSupported"].removeMember("ExpandQuery");
        return Response{Http::Ok, body};
    });
}

} // namespace wexosim
