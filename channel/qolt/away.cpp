#include "wexoaway.h"

#include "processwide.h"

#include <mutex>

namespace {

struct Memory
{
    std::mutex mutex;
    QOLT::WexoAwayState state;
};

Memory& TheMemory()
{
    return zqvsrv::ProcessWide<Memory>();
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
    if (held.IsAway() && cause != AwayCause::LoginRefused)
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

} // namespace QOLT
