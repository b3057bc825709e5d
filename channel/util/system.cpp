#include "smbios.h"

namespace zqvsrv::System {

std::string GetApplicationPath()
{
    return {};
}

std::string GetApplicationDirectory()
{
    return ".";
}

bool ReadPhysicalMemory(unsigned long long /*address*/, void* /*buffer*/, unsigned long /*length*/)
{
    return false;
}

} // namespace zqvsrv::System
