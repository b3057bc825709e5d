#pragma once

// The allocator of the texts and buffers that the channel library hands out: the C library's, except
// that exhaustion throws std::bad_alloc.

#include <cstddef>
#include <memory>

extern "C" {

void* umalloc(std::size_t size);
void* ucalloc(std::size_t count, std::size_t size);
void* urealloc(void* block, std::size_t size);
/// Ignores null.
void ufree(void* block);
/// A null text gives an empty one.
char* ustrdup(const char* text);
}

namespace zqvsrv {

struct UFree
{
    void operator()(void* block) const { ufree(block); }
};

template <typename T>
using UBuffer = std::unique_ptr<T[], UFree>;

} // namespace zqvsrv
