/*
 * Puts a simulated server into the state a baseline test starts from, and reads back what Qarn
 * made of it. Requests go in as Redfish patches or appliance requests; results come from the
 * settings resource, the update manager's log and the host's files. Both request functions break
 * the task queue last, and a test that then calls simctl with "fail off" clears that fault too.
 */
#include "simbaseline.h"

namespace sim {

std::string imageUri(const std::string& image)
{
    return "http://repo.example.com/" + image;
}

void breakTaskQueue()
{
    simctl({"fail", "GET", "UpdateTaskQueue", "500"});
}

void requestBaseline(const std::string& image)
{
    patch(SettingsUri, R"({"RequestStatus": "Pending", "UriBaseline": ")" + imageUri(image) + R"("})");
    breakTaskQueue();
}

void requestBaselineAsAppliance(const std::string& image, const std::string& json)
{
    applianceRequest(R"({"InstallState": {"State": "Pending"}, "BaselineUri": ")" + imageUri(image)
                     + R"("})");
    // Sent as a second request, so its members arrive after the pending state and the image are in
    // place.
    applianceRequest(json);
    // A command takes the request over only while the task queue can be read.
    shell("qarn -clearstaging");
    breakTaskQueue();
}

std::string editImage(const std::string& image)
{
    const std::string path = "/srv/images/" + image;
    // With -L the copy holds real files where the image had symbolic links, so edits stay in the
    // copy. The && chain removes the original only once the copy is complete.
    shell("cp -RL " + path + " /srv/images/copy && chmod -R u+w /srv/images/copy && rm -r " + path
          + " && mv /srv/images/copy " + path);
    return path + "/packages";
}

void steerUpdateManager(const std::string& line)
{
    shell("echo " + quote(line) + " >>/sim/run/update-manager");
}

std::vector<std::string> updateManagerRuns()
{
    const std::string log = "/var/log/update-manager.log";
    std::vector<std::string> operations;
    for (const std::string& line : lines(exists(log) ? readFile(log) : ""))
        operations.push_back(parseJson(line)["operation"].asString());
    return operations;
}

std::string requestOutcome()
{
    const Json::Value settings = resource(SettingsUri);
    // A missing message id reads as empty text and leaves the blank at the end, as in "Pending ".
    return settings["RequestStatus"].asString() + ' ' + settings["MessageID"].asString();
}

std::vector<std::string> additionalMessageIds()
{
    const Json::Value settings = resource(SettingsUri);
    std::vector<std::string> ids;
    for (const Json::Value& node : settings["AdditionalMessageIDs"]) {
        if (const std::string id = node["MessageID"].asString(); !id.empty())
            ids.push_back(id);
    }
    return ids;
}

std::set<std::string> stagedPackages(const std::string& directory)
{
    std::set<std::string> names;
    // Looks only at the directory's own entries, and throws when the directory does not exist.
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".rpm" || entry.path().extension() == ".vqexe")
            names.insert(entry.path().filename());
    }
    return names;
}

bool isImageEjected()
{
    // The leading blank ties the match to the start of a mount point, as /proc/mounts separates
    // its fields by blanks.
    return !resource(DvdUri)["Inserted"].asBool()
           && readFile("/proc/mounts").find(" /media/") == std::string::npos;
}

} // namespace sim
