#include "healthlog.h"

namespace wexosim {
namespace {

enum Group : uint32_t { FileGroup = 1, FeederGroup = 2 };

enum FeederOperation : uint32_t {
    Register = 1,
    Unregister = 2,
    SetCode = 3,
    Describe = 4,
    SetFilter = 5,
    Log = 6,
    LogArray = 7,
    LogField = 8,
    LogInstance = 9,
    LogStatic = 11,
    AllocateClass = 13,
};

constexpr size_t NameSize = 32;
constexpr uint32_t FirstClass = 128, LastClass = 255;

} // namespace

Packet HealthLog::execute(const Packet& request)
{
    constexpr size_t RequestSize = 1008, ReplySize = 592, GroupOffset = 8, OperationOffset = 12;
    constexpr uint32_t Failed = -1; // results are signed, because some are numbers and not a status

    require(request.size() == RequestSize && request.command() == 0 && !request.hasProtectionFlag());
    const uint32_t group = request.u32(GroupOffset);
    const uint32_t operation = request.u32(OperationOffset);
    require(group == FileGroup || group == FeederGroup, ErrorCode::UnknownCommand);

    Packet reply = request.reply(ReplySize);
    try {
        if (group == FileGroup)
            m_files.execute(operation, request, reply);
        else if (operation == AllocateClass)
            allocateClass(request, reply);
        else if (operation == Register)
            registerFeeder(request, reply);
        else
            serveFeeder(operation, request);
    } catch (const CommandFailure&) {
        reply.setU32(Packet::StatusOffset, Failed);
    }
    return reply;
}

void HealthLog::allocateClass(const Packet& request, Packet& reply)
{
    constexpr size_t Name = 20;

    const uint32_t number =
        m_classes.emplace(request.text(Name, NameSize), FirstClass + m_classes.size()).first->second;
    require(number <= LastClass, Status::Failed);
    reply.setU32(Packet::StatusOffset, number);
}

void HealthLog::registerFeeder(const Packet& request, Packet& reply)
{
    constexpr size_t Name = 16, Class = 48, RecordSize = 56, Handle = 12;

    require(request.u32(Class) > 0 && request.u32(Class) <= LastClass && request.u32(RecordSize) > 0,
            Status::BadParameter);
    m_feeders[++m_lastHandle] = {request.text(Name, NameSize)};
    reply.setU32(Handle, m_lastHandle);
}

void HealthLog::serveFeeder(uint32_t operation, const Packet& request)
{
    constexpr size_t Handle = 16, Code = 28, ListLength = 24, List = 28, DataSize = 20, Data = 32;
    constexpr size_t DescriptorSize = 96;

    const auto feeder = m_feeders.find(request.u32(Handle));
    require(feeder != m_feeders.end(), Status::NotFound);

    switch (operation) {
    case Unregister:
        m_feeders.erase(feeder);
        break;
    case SetCode:
        feeder->second.code = request.u32(Code);
        break;
    case Describe: {
        const std::string_view descriptors = request.field(List, request.u32(ListLength));
        require(!descriptors.empty() && descriptors.size() % DescriptorSize == 0);
        break;
    }
    case SetFilter:
        require(List + request.u32(ListLength) * sizeof(uint32_t) <= request.size());
        break;
    case Log:
    case LogArray:
    case LogField:
    case LogInstance:
    case LogStatic:
        m_records.push_back({feeder->second.name, feeder->second.code,
                             std::string(request.field(Data, request.u32(DataSize)))});
        break;
    default:
        throw Refusal{ErrorCode::UnknownCommand};
    }
}

} // namespace wexosim
