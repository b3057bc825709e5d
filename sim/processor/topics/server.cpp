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

const std::string InsertAction = "#VirtualMedia.InsertMedia";
const std::string EjectAction = "#VirtualMedia.EjectMedia";

/// Wexo's drive lists its own member; a standard one offers the actions instead.
void showForm(Json::Value& drive, const std::string& uri, bool mediaActions)
{
    drive.removeMember("Actions");
    drive.removeMember("Oem");
    if (!mediaActions) {
        drive["Oem"]["Vyrn"]["BootOnNextServerReset"] = false;
        return;
    }
    for (const std::string& action : {InsertAction, EjectAction})
        drive["Actions"][action]["target"] = uri + "Actions/" + action.substr(1) + '/';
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
    showForm(processor.resources.at(uri), uri, processor.redfish.forms.mediaActions);

    processor.redfish.route("PATCH", Request{{}, uri}.path(),
                            [&processor, uri, kind](const Request& request) {
                                if (request.fromOperator && !request.body.isMember("Image"))
                                    return processor.redfish.apply(request);
                                if (processor.redfish.forms.mediaActions && !request.fromOperator)
                                    throw HttpError(Http::BadRequest, "PropertyNotWritable",
                                                    "The property Image is a read only property and cannot "
                                                    "be assigned a value");
                                changeMedia(processor.resources.at(uri), kind, request.body);
                                return Response{Http::NoContent};
                            });

    const auto action = [&processor, uri, kind](const std::string& name, bool isInsert) {
        processor.redfish.route(
            "POST", Request{{}, uri + "Actions/" + name.substr(1)}.path(),
            [&processor, uri, kind, isInsert](const Request& request) {
                if (!processor.redfish.forms.mediaActions)
                    throw HttpError(Http::NotFound, "ResourceMissingAtURI", request.path());
                Json::Value changes;
                changes["Image"] = isInsert ? request.body["Image"] : Json::Value();
                if (isInsert && !changes["Image"].isString())
                    throw HttpError(Http::BadRequest, "ActionParameterMissing",
                                    "The action InsertMedia requires the parameter Image");
                changeMedia(processor.resources.at(uri), kind, changes);
                return Response{Http::NoContent};
            });
    };
    action(InsertAction, /*isInsert=*/true);
    action(EjectAction, /*isInsert=*/false);
}

void addFormCommands(Processor& processor)
{
    Forms& forms = processor.redfish.forms;
    static const std::map<std::string, bool Forms::*> Switches = {
        {"absolute-location", &Forms::absoluteLocation},
        {"expand", &Forms::expand},
        {"if-match", &Forms::requireIfMatch},
        {"media-actions", &Forms::mediaActions},
        {"system-media", &Forms::systemMedia},
        {"paging", &Forms::paging},
    };
    processor.control.add(
        "form", "NAME on|off",
        "speak another form of the standard: absolute-location, expand (on by default), if-match, "
        "media-actions, system-media, paging",
        [&processor, &forms](const Arguments& arguments) {
            const auto form = Switches.find(arguments[0]);
            if (form == Switches.end() || (arguments[1] != "on" && arguments[1] != "off"))
                throw std::invalid_argument("usage: simctl form NAME on|off");
            forms.*(form->second) = arguments[1] == "on";

            Resources& resources = processor.resources;
            for (const Json::Value& member : resources.at(VirtualMediaUri)["Members"]) {
                const std::string uri = member["@odata.id"].asString();
                showForm(resources.at(uri), uri, forms.mediaActions);
            }
            Json::Value& manager = resources.at(ManagerUri);
            Json::Value& system = resources.at(SystemsUri + "1/");
            manager.removeMember("VirtualMedia");
            system.removeMember("VirtualMedia");
            (forms.systemMedia ? system : manager)["VirtualMedia"] = link(VirtualMediaUri);
            return "";
        });
    processor.control.add("retry-after", "SECONDS|DATE|off", "send Retry-After with every 429 and 503",
                          [&forms](const Arguments& arguments) {
                              forms.retryAfter = arguments[0] == "off" ? "" : arguments[0];
                              return "";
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
    addFormCommands(processor);
}

} // namespace wexosim
