#pragma once

#include <cstdio>
#include <memory>

namespace zqvsrv {

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using StdioFile = std::unique_ptr<std::FILE, FileCloser>;

/// False when buffered data could not be written, which the destructor has no way to tell.
inline bool CloseChecked(StdioFile file)
{
    return std::fclose(file.release()) == 0;
}

} // namespace zqvsrv
