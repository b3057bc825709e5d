// The files and directories of the health log.

#include "blackbox.h"

#include "blackboxcall.h"
#include "debuglog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace Blackbox;

namespace {

enum class Operation : std::uint32_t {
    OpenFile = 1,
    CloseFile = 2,
    ReadFile = 3,
    WriteFile = 4,
    SeekFile = 5,
    DeleteFile = 6,
    OpenDir = 7,
    ReadDir = 8,
    CloseDir = 9,
    ChangeDir = 10,
    GetFileSize = 11,
    RewindDir = 12,
};

constexpr std::size_t ModeSize = 8;
constexpr std::size_t DirNameSize = 64;

// The offsets of the fields; requests and replies share each layout.
namespace File {
enum : std::size_t {
    Moved = 16,
    Handle = 20,
    Name = 24,
    Mode = 60,
    Length = 68,
    Position = 72,
    Origin = 76,
    Data = 80
};
}
namespace Dir {
enum : std::size_t { Name = 16, Handle = 80, HasEntry = 84, Entry = 88 };
}

struct StoreCall : Call
{
    StoreCall(const char* caller, Operation operation)
        : Call(caller, Group::Files, static_cast<std::uint32_t>(operation))
    {
    }

    void PutHandle(std::size_t offset, int handle)
    {
        DEBUG_TRACE("%s: Handle = %d", function, handle);
        request.PutU32(offset, handle);
    }

    void PutName(std::size_t offset, std::size_t fieldSize, const char* name)
    {
        DEBUG_TRACE("%s: Name = %s", function, name);
        request.PutText(offset, fieldSize, name);
    }

    /// For the operations whose reply says nothing.
    int ExecuteForArrival() { return Execute(/*lastWordOffset=*/0) ? 0 : BlackboxFailure; }
};

int RunOnDirHandle(const char* function, Operation operation, int handle)
{
    if (handle == 0)
        return RefuseParameter(function);
    StoreCall call(function, operation);
    call.PutHandle(Dir::Handle, handle);
    return call.ExecuteForArrival();
}

} // namespace

int OpenBlackboxFile(const char* name, const char* mode)
{
    if (name == nullptr || mode == nullptr)
        return RefuseParameter(__func__);
    StoreCall call(__func__, Operation::OpenFile);
    call.PutName(File::Name, NameSize, name);
    call.request.PutText(File::Mode, ModeSize, mode);
    const int handle =
        call.Execute(File::Handle) && call.Result() == 0 ? call.Word(File::Handle) : BlackboxFailure;
    DEBUG_TRACE("OpenBlackboxFile: ReturnCode = %d, Handle = %d", call.Result(), handle);
    return handle;
}

int CloseBlackboxFile(int handle)
{
    if (handle == 0)
        return RefuseParameter(__func__);
    StoreCall call(__func__, Operation::CloseFile);
    call.PutHandle(File::Handle, handle);
    return call.ExecuteForResult();
}

long ReadBlackboxFile(int handle, void* buffer, std::size_t length)
{
    if (handle == 0 || buffer == nullptr || length == 0)
        return RefuseParameter(__func__);
    length = std::min(length, BlackboxMaxTransferSize);
    StoreCall call(__func__, Operation::ReadFile);
    call.PutHandle(File::Handle, handle);
    call.request.PutU32(File::Length, length);

    const int reported = call.ExecuteForWord(File::Moved);
    DEBUG_TRACE("ReadBlackboxFile: ActualLength = %d", reported);
    if (reported <= 0)
        return reported;
    // The caller will trust the count, so one beyond its buffer must not reach it.
    if (static_cast<std::size_t>(reported) > length || !call.reply.Holds(File::Data, reported))
        return BlackboxFailure;
    std::memcpy(buffer, call.reply.Bytes(File::Data), reported);
    return reported;
}

long WriteBlackboxFile(int handle, const void* buffer, std::size_t length)
{
    if (handle == 0 || buffer == nullptr || length == 0)
        return RefuseParameter(__func__);
    length = std::min(length, BlackboxMaxTransferSize);
    StoreCall call(__func__, Operation::WriteFile);
    call.PutHandle(File::Handle, handle);
    call.request.PutU32(File::Length, length);
    call.request.PutBytes(File::Data, buffer, length);

    const int reported = call.ExecuteForWord(File::Moved);
    DEBUG_TRACE("WriteBlackboxFile: ActualLength = %d", reported);
    return reported <= static_cast<int>(length) ? reported : BlackboxFailure;
}

long SeekBlackboxFile(int handle, std::int32_t offset, int origin)
{
    if (handle == 0 || origin < SEEK_SET || origin > SEEK_END)
        return RefuseParameter(__func__);
    StoreCall call(__func__, Operation::SeekFile);
    call.PutHandle(File::Handle, handle);
    call.request.PutU32(File::Position, offset);
    call.request.PutU32(File::Origin, origin);
    const long position = call.ExecuteForWord(QOLT::StatusOffset);
    DEBUG_TRACE("SeekBlackboxFile: Returned = %ld", position);
    return position;
}

int DeleteBlackboxFile(const char* name)
{
    if (name == nullptr)
        return RefuseParameter(__func__);
    StoreCall call(__func__, Operation::DeleteFile);
    call.PutName(File::Name, NameSize, name);
    return call.ExecuteForResult();
}

long GetBlackboxFileSize(const char* name)
{
    if (name == nullptr)
        return RefuseParameter(__func__);
    StoreCall call(__func__, Operation::GetFileSize);
    call.PutName(File::Name, NameSize, name);
    if (!call.Execute(File::Length) || call.Result() != 0)
        return BlackboxFailure;
    const long size = call.reply.U32(File::Length);
    DEBUG_TRACE("GetBlackboxFileSize: Size = %ld", size);
    return size;
}

int OpenBlackboxDir(const char* name)
{
    if (name == nullptr)
        return RefuseParameter(__func__);
    StoreCall call(__func__, Operation::OpenDir);
    call.PutName(Dir::Name, DirNameSize, name);
    const int handle = call.ExecuteForWord(Dir::Handle);
    DEBUG_TRACE("OpenBlackboxDir: Handle = %d", handle);
    return handle;
}

int ReadBlackboxDir(int handle, BLACKBOX_DIR_ENTRY* entry)
{
    if (handle == 0 || entry == nullptr)
        return RefuseParameter(__func__);
    StoreCall call(__func__, Operation::ReadDir);
    call.PutHandle(Dir::Handle, handle);
    if (!call.Execute(Dir::HasEntry))
        return BlackboxFailure;
    if (call.Word(Dir::HasEntry) == 0)
        return BlackboxNoMoreEntries;

    static_assert(sizeof *entry == 72, "an entry is single bytes only, in the order of the reply");
    if (!call.reply.Holds(Dir::Entry, sizeof *entry)
        || call.reply.U8(Dir::Entry + offsetof(BLACKBOX_DIR_ENTRY, nameLength)) > sizeof entry->name)
        return BlackboxFailure;
    std::memcpy(entry, call.reply.Bytes(Dir::Entry), sizeof *entry);
    DEBUG_TRACE("%s: Result = %d", __func__, call.Result());
    return call.Result();
}

int RewindBlackboxDir(int handle)
{
    return RunOnDirHandle(__func__, Operation::RewindDir, handle);
}

int CloseBlackboxDir(int handle)
{
    return RunOnDirHandle(__func__, Operation::CloseDir, handle);
}

int ChangeBlackboxDir(const char* name)
{
    if (name == nullptr)
        return RefuseParameter(__func__);
    StoreCall call(__func__, Operation::ChangeDir);
    call.PutName(Dir::Name, DirNameSize, name);
    return call.ExecuteForArrival();
}
