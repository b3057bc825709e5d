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
        "RedfishVersion": "1.6.0"
    })"));
    root["SessionService"] = link(sessionServiceUri);
    root["Links"]["Sessions"] = link(SessionsUri);
}

} // namespace wexosim
