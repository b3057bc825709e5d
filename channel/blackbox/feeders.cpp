// Registering feeders, describing their records, and logging them.

#include "blackbox.h"

#include "blackboxcall.h"
#include "debuglog.h"

#include <cstring>

using namespace Blackbox;

namespace {

enum class Operation : std::uint32_t {
    Register = 1,
    Unregister = 2,
    SetCode = 3,
    Describe = 4,
    SetFilter = 5,
    LogData = 6,
    LogArray = 7,
    LogField = 8,
    LogInstance = 9,
    LogStatic = 11,
    AllocateClass = 13,
};

enum class DescriptorKind : std::uint32_t { Class = 1, Code = 2, Field = 3 };

constexpr int MaxClass = 255;
constexpr int MaxCode = 255;
constexpr std::uint32_t SetCodeSelector = 2;

// The offsets of the fields, by request and reply.
constexpr std::size_t HandleOffset = 16;
namespace RegisterRequest {
enum : std::size_t { Name = 16, Class = 48, Flags = 52, RecordSize = 56, Count = 60 };
}
namespace RegisterReply {
enum : std::size_t { Handle = 12 };
}
namespace SetCodeRequest {
enum : std::size_t { Selector = 20, Code = 28 };
}
namespace DescribeRequest {
enum : std::size_t { Kind = 20, Size = 24, List = 28 };
}
namespace FilterRequest {
enum : std::size_t { Type = 20, Count = 24, Filters = 28 };
}
namespace LogRequest {
enum : std::size_t { Size = 20, Instance = 24, Field = 28, Data = 32 };
}
namespace AllocateRequest {
enum : std::size_t { Name = 20 };
}

constexpr int MaxFilters = (RequestSize - FilterRequest::Filters) / sizeof(std::uint32_t);
static_assert(BlackboxMaxRecordSize == RequestSize - LogRequest::Data);

struct FeederCall : Call
{
    FeederCall(const char* caller, Operation operation)
        : Call(caller, Group::Feeders, static_cast<std::uint32_t>(operation))
    {
    }

    FeederCall(const char* caller, Operation operation, int handle) : FeederCall(caller, operation)
    {
        DEBUG_TRACE("%s: Handle = %08X", caller, handle);
        request.PutU32(HandleOffset, handle);
    }
};

int RegisterCore(const char* function, const char* name, int classNumber, std::uint32_t flags, int recordSize,
                 int count, int* handle)
{
    if (name == nullptr || classNumber < 1 || classNumber > MaxClass || recordSize < 1 || handle == nullptr)
        return RefuseParameter(function);
    DEBUG_TRACE("%s: Name = %s, Class = %d, Flags = %08X, RecordSize = %d, Count = %d", function, name,
                classNumber, flags, recordSize, count);

    FeederCall call(function, Operation::Register);
    call.request.PutText(RegisterRequest::Name, NameSize, name);
    call.request.PutU32(RegisterRequest::Class, classNumber);
    call.request.PutU32(RegisterRequest::Flags, flags);
    call.request.PutU32(RegisterRequest::RecordSize, recordSize);
    call.request.PutU32(RegisterRequest::Count, count);
    if (!call.Execute(RegisterReply::Handle))
        return BlackboxFailure;
    *handle = call.Word(RegisterReply::Handle);
    DEBUG_TRACE("%s: Result = %d, Handle = %08X", function, call.Result(), *handle);
    return call.Result();
}

int DescribeCore(const char* function, DescriptorKind kind, int handle, std::size_t size, const void* list)
{
    if (handle == 0 || list == nullptr || size == 0 || size % BlackboxDescriptorSize != 0
        || size > RequestSize - DescribeRequest::List)
        return RefuseParameter(function);

    FeederCall call(function, Operation::Describe, handle);
    call.request.PutU32(DescribeRequest::Kind, static_cast<std::uint32_t>(kind));
    call.request.PutU32(DescribeRequest::Size, size);
    call.request.PutBytes(DescribeRequest::List, list, size);
    return call.ExecuteForResult();
}

int LogCore(const char* function, Operation operation, int handle, const void* data, std::size_t size,
            int instance = 0, int field = 0)
{
    if (handle == 0 || instance < 0 || field < 0 || size > BlackboxMaxRecordSize
        || (size > 0 && data == nullptr))
        return RefuseParameter(function);

    FeederCall call(function, operation, handle);
    call.request.PutU32(LogRequest::Size, size);
    call.request.PutU32(LogRequest::Instance, instance);
    call.request.PutU32(LogRequest::Field, field);
    call.request.PutBytes(LogRequest::Data, data, size);
    return call.ExecuteForResult();
}

} // namespace

int AllocateBlackboxClass(const char* name)
{
    if (name == nullptr)
        return RefuseParameter(__func__);
    DEBUG_TRACE("AllocateBlackboxClass: Name = %s", name);
    FeederCall call(__func__, Operation::AllocateClass);
    call.request.PutText(AllocateRequest::Name, NameSize, name);
    const int classNumber = call.ExecuteForWord(QOLT::StatusOffset);
    DEBUG_TRACE("AllocateBlackboxClass: Class = %d", classNumber);
    return classNumber;
}

int RegisterBlackboxFeeder(const char* name, int classNumber, std::uint32_t flags, int recordSize,
                           int* handle)
{
    if ((flags & BlackboxArrayFeederFlag) != 0)
        return RefuseParameter(__func__);
    return RegisterCore(__func__, name, classNumber, flags, recordSize, /*count=*/0, handle);
}

int RegisterBlackboxArrayFeeder(const char* name, int classNumber, std::uint32_t flags, int recordSize,
                                int count, int* handle)
{
    if (count < 1)
        return RefuseParameter(__func__);
    return RegisterCore(__func__, name, classNumber, flags | BlackboxArrayFeederFlag, recordSize, count,
                        handle);
}

int UnregisterBlackboxFeeder(int handle)
{
    if (handle == 0)
        return RefuseParameter(__func__);
    return FeederCall(__func__, Operation::Unregister, handle).ExecuteForResult();
}

int SetBlackboxFeederCode(int handle, int code)
{
    if (handle == 0 || code < 0 || code > MaxCode)
        return RefuseParameter(__func__);
    FeederCall call(__func__, Operation::SetCode, handle);
    call.request.PutU32(SetCodeRequest::Selector, SetCodeSelector);
    call.request.PutU32(SetCodeRequest::Code, code);
    return call.ExecuteForResult();
}

int SetBlackboxFilter(int handle, int type, int count, const std::uint32_t* filters)
{
    if (handle == 0 || count < 0 || count > MaxFilters || (count > 0 && filters == nullptr))
        return RefuseParameter(__func__);
    FeederCall call(__func__, Operation::SetFilter, handle);
    call.request.PutU32(FilterRequest::Type, type);
    call.request.PutU32(FilterRequest::Count, count);
    for (int i = 0; i < count; ++i)
        call.request.PutU32(FilterRequest::Filters + i * sizeof(std::uint32_t), filters[i]);
    return call.ExecuteForResult();
}

int DescribeBlackboxClass(int handle, std::size_t size, const void* list)
{
    return DescribeCore(__func__, DescriptorKind::Class, handle, size, list);
}

int DescribeBlackboxCode(int handle, std::size_t size, const void* list)
{
    return DescribeCore(__func__, DescriptorKind::Code, handle, size, list);
}

int DescribeBlackboxField(int handle, std::size_t size, const void* list)
{
    return DescribeCore(__func__, DescriptorKind::Field, handle, size, list);
}

int LogBlackboxData(int handle, const void* data, std::size_t size)
{
    return LogCore(__func__, Operation::LogData, handle, data, size);
}

int LogBlackboxText(int handle, const char* text)
{
    if (text == nullptr)
        return RefuseParameter(__func__);
    return LogCore(__func__, Operation::LogData, handle, text, std::strlen(text) + 1);
}

int LogBlackboxDataArray(int handle, const void* data, std::size_t size)
{
    return LogCore(__func__, Operation::LogArray, handle, data, size);
}

int LogBlackboxDataField(int handle, int instance, int field, const void* data, std::size_t size)
{
    return LogCore(__func__, Operation::LogField, handle, data, size, instance, field);
}

int LogBlackboxDataInstance(int handle, int instance, const void* data, std::size_t size)
{
    return LogCore(__func__, Operation::LogInstance, handle, data, size, instance);
}

int LogBlackboxDataStatic(int handle, const void* data, std::size_t size)
{
    return LogCore(__func__, Operation::LogStatic, handle, data, size);
}
