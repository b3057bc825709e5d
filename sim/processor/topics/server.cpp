// The server and its manager: firmware version, clock, security state, TPM and virtual media.

#include "processor.h"
#include "topics.h"
#include "util.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wexosim {
namespace {

const std::string SystemsUri = ServiceRootUri + "Systems/";
const std::string ManagersUri = ServiceRootUri + "Managers/";
const std::string ManagerUri = ManagersUri + "1/";
const std::string SecurityServiceUri = ManagerUri + "SecurityService/";
const std::string VirtualMediaUri = ManagerUri + "VirtualMedia/";

void addSystem(Resources& resources)
{
    resources.putCollection(SystemsUri, "Computer Systems");
    resources.addMember(SystemsUri, parseObject(R"({
        "@odata.type": "#ComputerSystem.v1_4_0.ComputerSystem",
        "Name": "Computer System",
        "TrustedModules": [{"Status": {"State": "Absent"}}]
    })"));
    resources.at(ServiceRootUri)["Systems"] = link(SystemsUri);
}

void addManager(Processor& processor)
{
    Json::Value manager = parseObject(R"({
        "@odata.type": "#Manager.v1_5_1.Manager",
        "Name": "Manager",
        "ManagerType": "BMC",
        "FirmwareVersion": "Wexo 5 v2.72"
    })");
    manager["VirtualMedia"] = link(VirtualMediaUri);
    manager["SecurityService"] = link(SecurityServiceUri);
    processor.resources.putCollection(ManagersUri, "Managers");
    processor.resources.addMember(ManagersUri, manager);
    processor.resources.at(ServiceRootUri)["Managers"] = link(ManagersUri);

    // The clock runs until the operator stops it by patching "DateTime".
    processor.redfish.route("GET", ManagersUri + "1", [&](const Request&) {
        Json::Value body = processor.resources.at(ManagerUri);
        if (!body.isMember("DateTime"))
            body["DateTime"] = currentDateTime();
        return Response{Http::Ok, body};
    });

    processor.resources.put(SecurityServiceUri, parseObject(R"({"Name": "Security Service"})"));
    processor.redfish.route("GET", ManagerUri + "SecurityService", [&](const Request&) {
        static const std::map<int, const char*> Names = {
            {3, "Production"}, {4, "HighSecurity"}, {5, "FIPS"}, {6, "SuiteB"}};
        Json::Value body = processor.resources.at(SecurityServiceUri);
        body["SecurityState"] = Names.at(processor.security.state());
        return Response{Http::Ok, body};
    });
}

/// Lets the host see the change before the request is answered.
void tellHost(Arguments arguments)
{
    arguments.insert(arguments.begin(), "vmedia");
    std::vector<char*> words;
    for (std::string& argument : arguments)
        words.push_back(argument.data());
    words.push_back(nullptr);

    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, words[0], nullptr, nullptr, words.data(), environ) != 0
        || waitpid(child, &status, 0) != child || status != 0)
        throw HttpError(Http::InternalServerError, "InternalError", "vmedia failed");
}

void changeMedia(Json::Value& drive, const std::string& kind, const Json::Value& changes)
{
    const Json::Value& image = changes["Image"];
    if (!changes.isMember("Image") || !(image.isNull() || image.isString()))
        throw HttpError(Http::BadRequest, "PropertyMissing", "Image must be a URL or null");

    const std::string url = image.asString();
    const bool wasInserted = drive["Inserted"].asBool();
    if (wasInserted && !url.empty())
        throw HttpError(Http::BadRequest, "ResourceInUse",
                        "Maximum number of connections are already established");

    if (!url.empty())
        tellHost({"insert", kind, url});
    else if (wasInserted)
        tellHost({"eject", kind});
    merge(drive, changes);
    drive["Inserted"] = !url.empty();
}

void addDrive(Processor& processor, const std::string& kind, const std::string& otherType)
{
    Json::Value drive = parseObject(R"({
        "@odata.type": "#VirtualMedia.v1_2_0.VirtualMedia",
        "Name": "Virtual Media",
        "Image": null,
        "Inserted": false
    })");
    drive["MediaTypes"].append(otherType);
    drive["MediaTypes"].append(kind);
    const std::string uri = processor.resources.addMember(VirtualMediaUri, drive);

    processor.redfish.route("PATCH", Request{{}, uri}.path(),
                            [&processor, uri, kind](const Request& request) {
                                if (request.fromOperator && !request.body.isMember("Image"))
                                    return processor.redfish.apply(request);
                                changeMedia(processor.resources.at(uri), kind, request.body);
                                return Response{Http::NoContent};
                            });
}

} // namespace

void addServer(Processor& processor)
{
    addSystem(processor.resources);
    addManager(processor);
    processor.resources.putCollection(VirtualMediaUri, "Virtual Media");
    addDrive(processor, "Floppy", "USBStick");
    addDrive(processor, "DVD", "CD");
}

} // namespace wexosim
