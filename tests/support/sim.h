#pragma once

// What a test uses to act in its simulated server. A helper that cannot do its job throws, which
// fails the test with the reason.

#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sim {

// Processes

struct Result
{
    int status = -1; ///< The exit status, or 128 plus the signal that ended the process.
    std::string out;
    std::string err;
};

std::ostream& operator<<(std::ostream& stream, const Result& result);

/// Runs a line of `sh` to its end. What it leaves running in the background is not waited for.
Result run(const std::string& line, const std::string& input = {});

/// Runs a line that must succeed, and gives its standard output without the last line break.
std::string shell(const std::string& line);

/// Whether the server has its unprivileged user, whom `guest COMMAND` runs as. Only a server that
/// the machine's root started has one; tests that need it skip with SKIP_UNLESS_GUEST of simguest.h.
bool hasGuest();

/// The text as one word of a shell line.
std::string quote(const std::string& text);

/// A line of `sh` that runs beside the test. Unless it was waited for, it is killed with its children
/// when this object ends.
class Background
{
public:
    /// Begin the line with "exec" when pid() and signal() are to mean the program and not its shell.
    explicit Background(const std::string& line, const std::string& input = {});
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return m_pid; }
    bool isRunning() const;
    void signal(int number) const;

    /// Waits for the end of the process.
    Result wait();

private:
    class Stream
    {
    public:
        explicit Stream(const std::string& content = {});
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        int fd() const { return m_fd; }
        std::string content() const;

    private:
        int m_fd;
    };

    Stream m_in;
    Stream m_out;
    Stream m_err;
    pid_t m_pid = 0;
    int m_status = -1;
};

/// Who runs a process that a test starts.
enum class Owner { Root, Guest };

/// A process that bears the whole name of the update manager's service while this object lives. The
/// host's tools show it as the kernel does, under the first 15 characters of that name. Guest's is only a
/// name that a user gave his own program; a test that starts one needs SKIP_UNLESS_GUEST().
class UpdateManagerService
{
public:
    explicit UpdateManagerService(const std::string& name = "zqvbrelo_service_x64",
                                  Owner owner = Owner::Root);

private:
    Background m_process;
};

// Time. The server skips the long sleeps of a test program as it does Qarn's; these two are real.

std::chrono::nanoseconds realClock();

/// Polls until the condition holds; false when it still does not after `limit`.
[[nodiscard]] bool waitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds limit = std::chrono::seconds(60));

// Files and text

bool exists(const std::filesystem::path& path);
std::string readFile(const std::filesystem::path& path);

/// Replaces the file's content, and creates the missing folders above it.
void writeFile(const std::filesystem::path& path, const std::string& content);

/// Writes an executable `sh` script. One in /usr/local/bin hides the host command of its name.
void writeScript(const std::filesystem::path& path, const std::string& body);

std::vector<std::string> lines(const std::string& text);
Json::Value parseJson(const std::string& text);

// The management processor

/// Runs `simctl`, which must succeed, and gives its output without the last line break.
std::string simctl(const std::vector<std::string>& arguments);

Json::Value resource(const std::string& uri);
void patch(const std::string& uri, const std::string& json);

/// Queues a component file and gives the item's URI. The two JSON objects override members of the
/// queue item and of its component record.
std::string queueFile(const std::filesystem::path& file, const std::string& itemJson = "{}",
                      const std::string& componentJson = "{}");

/// Queues any item, by default pending and for RuntimeAgent, and gives its URI.
std::string queueItem(const std::string& json);

/// The Redfish requests served to the host so far, each as "METHOD URI STATUS".
std::vector<std::string> requests();

/// Restarts the processor in a security state, with "USER:PASSWORD" as its account when given.
void setSecurity(int state, const std::string& login = {});

} // namespace sim
