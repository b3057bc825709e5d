// The server and its manager: firmware version, clock, security state, TPM and virtual media.

#include "processor.h"
#include "topics.h"
#include "util.h"

#include <functional>
#include <memory>
#include <optional>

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
    resources.putCollection(SystemsUri, "Computer Systems",
                            "#ComputerSystemCollection.ComputerSystemCollection");
    resources.addMember(SystemsUri, parseObject(R"({
        "@odata.type": "#ComputerSystem.v1_13_0.ComputerSystem",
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
    processor.resources.putCollection(ManagersUri, "Managers", "#ManagerCollection.ManagerCollection");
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

void changeMedia(Json::Value& drive, const std::string& kind, const Json::Value& changes, const Forms& forms)
{
    const Json::Value& image = changes["Image"];
    if (!changes.isMember("Image") || !(image.isNull() || image.isString()))
        throw HttpError(Http::BadRequest, "PropertyMissing", "Image must be a URL or null");

    const std::string url = image.asString();
    const bool wasInserted = drive["Inserted"].asBool();
    if (wasInserted && !url.empty())
        throw HttpError(forms.conflict ? Http::Conflict : Http::BadRequest, "ResourceInUse",
                        "Maximum number of connections are already established");

    if (!url.empty())
        tellHost({"insert", kind, url});
    else if (wasInserted)
        tellHost({"eject", kind});
    merge(drive, changes);
    drive["Inserted"] = !url.empty();
}

/// A change that a task carries out: its monitor answers 202 for a few polls, then with the change's
/// outcome, which it keeps.
class MediaTasks
{
public:
    explicit MediaTasks(Processor& processor) : m_processor(processor)
    {
        Resources& resources = processor.resources;
        resources.put(TaskServiceUri, parseObject(R"({
            "@odata.type": "#TaskService.v1_1_0.TaskService",
            "Id": "TaskService",
            "Name": "Task Service",
            "ServiceEnabled": true
        })"))["Tasks"] = link(TasksUri);
        resources.putCollection(TasksUri, "Tasks", "#TaskCollection.TaskCollection");
        resources.at(ServiceRootUri)["Tasks"] = link(TaskServiceUri);
        processor.redfish.route("GET", Request{{}, TaskMonitorsUri}.path() + "/([0-9]+)",
                                [this](const Request& request) { return poll(request.captures[0]); });
    }

    /// Answers the request that the change belongs to.
    Response start(std::function<Response()> change)
    {
        const std::string uri = m_processor.resources.addMember(TasksUri, parseObject(R"({
            "@odata.type": "#Task.v1_4_0.Task",
            "Name": "Virtual media",
            "TaskState": "Running"
        })"));
        Json::Value& task = m_processor.resources.at(uri);
        const std::string id = task["Id"].asString();
        task["TaskMonitor"] = TaskMonitorsUri + id + '/';
        m_pending[id] = {PollsWhileRunning, std::move(change), {}};
        return {Http::Accepted, task, {{"Location", task["TaskMonitor"].asString()}}};
    }

private:
    static constexpr int PollsWhileRunning = 2;
    inline static const std::string TaskServiceUri = ServiceRootUri + "TaskService/";
    inline static const std::string TasksUri = TaskServiceUri + "Tasks/";
    inline static const std::string TaskMonitorsUri = TaskServiceUri + "TaskMonitors/";

    struct Pending
    {
        int pollsLeft;
        std::function<Response()> change;
        std::optional<Response> outcome;
    };

    Response poll(const std::string& id)
    {
        const auto pending = m_pending.find(id);
        if (pending == m_pending.end())
            throw HttpError(Http::NotFound, "ResourceMissingAtURI", TaskMonitorsUri + id);
        Json::Value& task = m_processor.resources.at(TasksUri + id + '/');
        Pending& state = pending->second;
        if (state.pollsLeft > 0) {
            --state.pollsLeft;
            return {Http::Accepted, task, {{"Location", task["TaskMonitor"].asString()}}};
        }
        if (!state.outcome) {
            try {
                state.outcome = state.change();
            } catch (const HttpError& error) {
                state.outcome = error.response;
            }
            const bool failed = state.outcome->status >= Http::BadRequest;
            const char* failedState = m_processor.redfish.forms.killedTasks ? "Killed" : "Exception";
            task["TaskState"] = failed ? failedState : "Completed";
            if (failed)
                task["Messages"] = state.outcome->body["error"]["@Message.ExtendedInfo"];
        }
        // The standard lets a monitor answer with the task itself once it has ended.
        if (m_processor.redfish.forms.taskResources)
            return {Http::Ok, task};
        return *state.outcome;
    }

    Processor& m_processor;
    std::map<std::string, Pending> m_pending;
};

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

void addDrive(Processor& processor, const std::shared_ptr<MediaTasks>& tasks, const std::string& kind,
              const std::string& otherType)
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

    // The host's change, at once or by a task.
    const auto change = [&processor, tasks, uri, kind](const Request& request, const Json::Value& changes) {
        const auto apply = [&processor, uri, kind, changes] {
            changeMedia(processor.resources.at(uri), kind, changes, processor.redfish.forms);
            return Response{Http::NoContent};
        };
        return processor.redfish.forms.taskMonitors && !request.fromOperator ? tasks->start(apply) : apply();
    };
    processor.redfish.route("PATCH", Request{{}, uri}.path(), [&processor, change](const Request& request) {
        if (request.fromOperator && !request.body.isMember("Image"))
            return processor.redfish.apply(request);
        if (processor.redfish.forms.mediaActions && !request.fromOperator)
            throw HttpError(Http::BadRequest, "PropertyNotWritable",
                            "The property Image is a read only property and cannot be assigned a value");
        return change(request, request.body);
    });

    const auto action = [&processor, uri, change](const std::string& name, bool isInsert) {
        processor.redfish.route(
            "POST", Request{{}, uri + "Actions/" + name.substr(1)}.path(),
            [&processor, change, isInsert](const Request& request) {
                if (!processor.redfish.forms.mediaActions)
                    throw HttpError(Http::NotFound, "ResourceMissingAtURI", request.path());
                Json::Value changes;
                changes["Image"] = isInsert ? request.body["Image"] : Json::Value();
                if (isInsert && !changes["Image"].isString())
                    throw HttpError(Http::BadRequest, "ActionParameterMissing",
                                    "The action InsertMedia requires the parameter Image");
                return change(request, changes);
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
        {"no-expand", &Forms::refuseExpand},
        {"task-monitors", &Forms::taskMonitors},
        {"task-resources", &Forms::taskResources},
        {"killed-tasks", &Forms::killedTasks},
        {"conflict", &Forms::conflict},
        {"counted", &Forms::counted},
        {"count-only-providers", &Forms::countOnlyProviders},
    };
    static const std::map<std::string, LinkForm> LinkForms = {
        {"network-path-links", LinkForm::NetworkPath},
        {"url-links", LinkForm::Url},
        {"relative-links", LinkForm::Relative},
    };
    processor.control.add(
        "form", "NAME on|off",
        "speak another form of the standard: absolute-location, expand (on by default), if-match, "
        "media-actions, system-media, paging, no-expand, task-monitors, task-resources, killed-tasks, "
        "conflict, counted, "
        "count-only-providers, network-path-links, url-links, relative-links",
        [&processor, &forms](const Arguments& arguments) {
            const auto form = Switches.find(arguments[0]);
            const auto linkForm = LinkForms.find(arguments[0]);
            if ((form == Switches.end() && linkForm == LinkForms.end())
                || (arguments[1] != "on" && arguments[1] != "off"))
                throw std::invalid_argument("usage: simctl form NAME on|off");
            if (linkForm != LinkForms.end())
                forms.links = arguments[1] == "on" ? linkForm->second : LinkForm::Path;
            else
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
    processor.control.add(
        "redirect", "STATUS|off [HOST]",
        "answer every GET with a redirect (307 or 308) to the same URI, on this host or HOST",
        [&forms](const Arguments& arguments) {
            forms.redirect = arguments[0] == "off" ? 0 : parseNumber(arguments[0], 307, 308);
            forms.redirectHost = arguments.size() > 1 ? arguments[1] : "127.0.0.1";
            return "";
        });
    processor.control.add("retry-after", "SECONDS|DATE|off", "send Retry-After with every 429, 503 and 202",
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
    processor.resources.putCollection(VirtualMediaUri, "Virtual Media",
                                      "#VirtualMediaCollection.VirtualMediaCollection");
    const auto tasks = std::make_shared<MediaTasks>(processor);
    addDrive(processor, tasks, "Floppy", "USBStick");
    addDrive(processor, tasks, "DVD", "CD");
    addFormCommands(processor);
}

} // namespace wexosim
