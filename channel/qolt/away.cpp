#include "wexoaway.h"

#include "processwide.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

struct Memory
{
    std::mutex mutex;
    QOLT::WexoAwayState state;
    /// Counts Wexo's answers, so that a cause met again after one is told again.
    unsigned long answers = 0;
    /// For each line that is told once a cause, the cause that it told last.
    std::map<std::string, std::string> told;
};

Memory& TheMemory()
{
    return zqvsrv::ProcessWide<Memory>();
}

/// A refused login outranks a lost channel, which outranks a service that cannot be used: what the
/// credentials or the channel keep from working, the service cannot do either.
int Rank(QOLT::AwayCause cause)
{
    switch (cause) {
    case QOLT::AwayCause::None:
        return 0;
    case QOLT::AwayCause::ChannelLost:
        return 2;
    case QOLT::AwayCause::LoginRefused:
        return 3;
    default:
        return 1;
    }
}

} // namespace

namespace QOLT {

WexoAwayState WexoAway()
{
    Memory& memory = TheMemory();
    const std::lock_guard<std::mutex> lock(memory.mutex);
    return memory.state;
}

bool NoteWexoAway(AwayCause cause, int status, const std::string& text)
{
    if (cause == AwayCause::None)
        return false;
    Memory& memory = TheMemory();
    const std::lock_guard<std::mutex> lock(memory.mutex);
    WexoAwayState& held = memory.state;
    if (held.cause == cause) {
        if (!held.text.empty() || text.empty())
            return false;
        held.text = text;
        return true;
    }
    if (Rank(cause) <= Rank(held.cause))
        return false;
    held = {cause, status, text};
    return true;
}

void ForgetWexoAway(bool loginToo)
{
    Memory& memory = TheMemory();
    const std::lock_guard<std::mutex> lock(memory.mutex);
    if (loginToo || memory.state.cause != AwayCause::LoginRefused)
        memory.state = {};
}

void ForgetRefusedLogin()
{
    Memory& memory = TheMemory();
    const std::lock_guard<std::mutex> lock(memory.mutex);
    if (memory.state.cause == AwayCause::LoginRefused)
        memory.state = {};
}

void NoteWexoAnswered()
{
    Memory& memory = TheMemory();
    const std::lock_guard<std::mutex> lock(memory.mutex);
    ++memory.answers;
}

bool IsNewWhileAway(const std::string& line)
{
    Memory& memory = TheMemory();
    const std::lock_guard<std::mutex> lock(memory.mutex);
    const WexoAwayState& held = memory.state;
    if (!held.IsAway()) {
        memory.told.erase(line);
        return true;
    }
    std::string cause = std::to_string(static_cast<int>(held.cause)) + ' ' + std::to_string(held.status) + ' '
                        + std::to_string(memory.answers) + ' ' + held.text;
    std::string& told = memory.told[line];
    if (told == cause)
        return false;
    told = std::move(cause);
    return true;
}

} // namespace QOLT
