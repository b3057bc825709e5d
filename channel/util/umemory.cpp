#include "umemory.h"

#include "bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void* OrThrow(void* block)
{
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

// The C library may answer a size of 0 with null, which would read as exhaustion.
std::size_t AtLeastOne(std::size_t size)
{
    return std::max<std::size_t>(size, 1);
}

} // namespace

void* umalloc(std::size_t size)
{
    return OrThrow(std::malloc(AtLeastOne(size)));
}

void* ucalloc(std::size_t count, std::size_t size)
{
    return OrThrow(std::calloc(AtLeastOne(count), AtLeastOne(size)));
}

void* urealloc(void* block, std::size_t size)
{
    return OrThrow(std::realloc(block, AtLeastOne(size)));
}

void ufree(void* block)
{
    std::free(block);
}

char* ustrdup(const char* text)
{
    text = zqvsrv::OrEmpty(text);
    const std::size_t size = std::strlen(text) + 1;
    return static_cast<char*>(std::memcpy(umalloc(size), text, size));
}
