/*
 * Starts shell lines with posix_spawn and collects their status and output through files in
 * memory. Background owns one such process, run() waits for it at once, and shell() also insists
 * on success. The rest builds on these: the guest check, the imitation of a service, and polling
 * against the real clock.
 */
#include "sim.h"

#include <cerrno>
#include <csignal>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace sim {
namespace {

constexpr int SignalStatusBase = 128;
constexpr int PollPauseMs = 10;

[[noreturn]] void fail(const std::string& what, int error = errno)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

// Files in memory, unlike pipes, never fill up, and need no end-of-file from a process that a
// command has left running.
Background::Stream::Stream(const std::string& content) : m_fd(memfd_create("stream", MFD_CLOEXEC))
{
    // pwrite leaves the file offset at 0, so the child, which shares it, reads its input from the
    // start.
    if (m_fd < 0 || pwrite(m_fd, content.data(), content.size(), 0) < 0)
        fail("memory file");
}

Background::Stream::~Stream()
{
    close(m_fd);
}

std::string Background::Stream::content() const
{
    // Opening the file anew through /proc gives an offset of its own, so reading does not disturb
    // a process that is still writing.
    return readFile("/proc/self/fd/" + std::to_string(m_fd));
}

Background::Background(const std::string& line, const std::string& input) : m_in(input)
{
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_adddup2(&streams, m_in.fd(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&streams, m_out.fd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&streams, m_err.fd(), STDERR_FILENO);
    // A channel that the test holds open must not stay busy through its children.
    posix_spawn_file_actions_addclosefrom_np(&streams, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // In a new session the shell leads a process group whose number is its pid, which lets the
    // destructor reach its children too.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    const char* const arguments[] = {"sh", "-c", line.c_str(), nullptr};
    const int error =
        posix_spawn(&m_pid, "/bin/sh", &streams, &attributes, const_cast<char**>(arguments), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&streams);
    if (error != 0)
        fail(line, error);
}

Background::~Background()
{
    // Once waited for, the pid is released and may belong to another process, so no signal may go
    // to it.
    if (m_status >= 0)
        return;
    kill(-m_pid, SIGKILL);
    TEMP_FAILURE_RETRY(waitpid(m_pid, nullptr, 0));
}

bool Background::isRunning() const
{
    // WNOWAIT leaves an ended process to be collected by wait(). With WNOHANG, si_pid stays 0
    // while it still runs.
    siginfo_t ended{};
    return m_status < 0 && waitid(P_PID, m_pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0
           && ended.si_pid == 0;
}

void Background::signal(int number) const
{
    if (m_status < 0)
        kill(m_pid, number);
}

// The process is collected once and its status kept, so a further call returns the same status.
// The output is read anew each time and may have grown if something was left running.
Result Background::wait()
{
    if (m_status < 0) {
        int status = 0;
        if (TEMP_FAILURE_RETRY(waitpid(m_pid, &status, 0)) < 0)
            fail("waitpid");
        // A process killed by SIGKILL, which is 9, gives 137, as a shell would report it.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : SignalStatusBase + WTERMSIG(status);
    }
    return {m_status, m_out.content(), m_err.content()};
}

namespace {

// Copies sleep under the wanted name and runs it with exec, so that the process shows that name.
// For the guest the whole line is quoted as one argument, so that the copy is made as the guest as
// well.
std::string startedAs(Owner owner, const std::string& name)
{
    const std::string program = (owner == Owner::Root ? "/tmp/" : "/home/guest/") + name;
    const std::string line = "cp /usr/bin/sleep " + program + " && exec " + program + " 3600";
    return owner == Owner::Root ? line : "exec guest sh -c " + quote(line);
}

} // namespace

UpdateManagerService::UpdateManagerService(const std::string& name, Owner owner)
    : m_process(startedAs(owner, name))
{
    constexpr size_t KernelNameLength = 15;
    // pgrep -x needs the name exactly as the kernel keeps it: "zqvbrelo_service_x64" is looked up
    // as "zqvbrelo_servic".
    const std::string shown = name.substr(0, KernelNameLength);
    const std::string user = owner == Owner::Root ? "root" : "guest";
    if (!waitUntil([&] { return run("pgrep -x -u " + user + ' ' + quote(shown)).status == 0; }))
        throw std::runtime_error("the process " + name + " of " + user + " did not start");
}

std::ostream& operator<<(std::ostream& stream, const Result& result)
{
    return stream << "status " << result.status << "\nstdout: " << result.out << "\nstderr: " << result.err;
}

Result run(const std::string& line, const std::string& input)
{
    return Background(line, input).wait();
}

std::string shell(const std::string& line)
{
    Result result = run(line);
    if (result.status != 0)
        throw std::runtime_error(line + " ended with " + std::to_string(result.status) + ": " + result.out
                                 + result.err);
    if (!result.out.empty() && result.out.back() == '\n')
        result.out.pop_back();
    return result.out;
}

bool hasGuest()
{
    // The static keeps the first answer, so the command runs once in a test program.
    static const bool present = run("guest true").status == 0;
    return present;
}

std::string quote(const std::string& text)
{
    std::string word = "'";
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
    // added and the word opened again: it's becomes 'it'\''s'.
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::chrono::nanoseconds realClock()
{
    // The system call passes the preloaded library by.
    timespec now{};
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    // The deadline follows the real clock, because the simulated ones can jump by an hour in a
    // moment. The condition is tested before the deadline, so it is tried at least once even with
    // a limit of zero.
    const auto deadline = realClock() + limit;
    while (!condition()) {
        if (realClock() > deadline)
            return false;
        // poll without descriptors serves as a plain pause of 10 ms between two tries.
        poll(nullptr, 0, PollPauseMs);
    }
    return true;
}

} // namespace sim
