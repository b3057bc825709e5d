#include "healthlog.h"

namespace wexosim {
namespace {

enum FileOperation : uint32_t {
    OpenFileOperation = 1,
    CloseFile = 2,
    ReadFile = 3,
    WriteFile = 4,
    SeekFile = 5,
    DeleteFile = 6,
    OpenDirectory = 7,
    ReadDirectory = 8,
    CloseDirectory = 9,
    ChangeDirectory = 10,
    GetFileSize = 11,
    RewindDirectory = 12,
};

// Requests and replies share one layout.
constexpr size_t LengthMoved = 16, FileHandle = 20, Name = 24, NameSize = 32, Mode = 60, ModeSize = 8;
constexpr size_t Length = 68, SeekOffset = 72, SeekOrigin = 76, Data = 80, LargestTransfer = 512;
constexpr size_t DirectoryHandle = 80, HasEntry = 84, EntryNameLength = 95, EntryName = 96;

template <typename Map>
auto existing(Map& map, const typename Map::key_type& key)
{
    const auto entry = map.find(key);
    require(entry != map.end(), Status::NotFound);
    return entry;
}

} // namespace

void HealthFiles::execute(uint32_t operation, const Packet& request, Packet& reply)
{
    switch (operation) {
    case OpenFileOperation:
        return open(request, reply);
    case CloseFile:
        m_openFiles.erase(existing(m_openFiles, request.u32(FileHandle)));
        return;
    case ReadFile:
        return read(request, reply);
    case WriteFile:
        return write(request, reply);
    case SeekFile:
        return seek(request, reply);
    case DeleteFile:
        m_files.erase(existing(m_files, request.text(Name, NameSize)));
        return;
    case GetFileSize:
        reply.setU32(Length, existing(m_files, request.text(Name, NameSize))->second.size());
        return;
    case OpenDirectory:
        m_directoryPositions[++m_lastHandle] = 0;
        reply.setU32(DirectoryHandle, m_lastHandle);
        return;
    case ReadDirectory:
        return readDirectory(request, reply);
    case RewindDirectory:
        existing(m_directoryPositions, request.u32(DirectoryHandle))->second = 0;
        return;
    case CloseDirectory:
        m_directoryPositions.erase(existing(m_directoryPositions, request.u32(DirectoryHandle)));
        return;
    case ChangeDirectory: // every name means the one directory
        return;
    default:
        throw Refusal{ErrorCode::UnknownCommand};
    }
}

// The first letter of the mode means what it does to fopen.
void HealthFiles::open(const Packet& request, Packet& reply)
{
    const std::string name = request.text(Name, NameSize);
    const char mode = request.text(Mode, ModeSize)[0];
    require(mode == 'w' || mode == 'a' || m_files.count(name), Status::NotFound);

    std::string& content = m_files[name];
    if (mode == 'w')
        content.clear();
    m_openFiles[++m_lastHandle] = {name, mode == 'a' ? content.size() : 0};
    reply.setU32(FileHandle, m_lastHandle);
}

void HealthFiles::read(const Packet& request, Packet& reply)
{
    OpenFile& file = existing(m_openFiles, request.u32(FileHandle))->second;
    const std::string& content = existing(m_files, file.name)->second;
    require(request.u32(Length) <= LargestTransfer && file.position <= content.size(), Status::BadParameter);

    const std::string data = content.substr(file.position, request.u32(Length));
    file.position += data.size();
    reply.setU32(LengthMoved, data.size()).setField(Data, data);
}

void HealthFiles::write(const Packet& request, Packet& reply)
{
    OpenFile& file = existing(m_openFiles, request.u32(FileHandle))->second;
    std::string& content = existing(m_files, file.name)->second;
    const uint32_t length = request.u32(Length);
    require(length <= LargestTransfer && file.position <= content.size(), Status::BadParameter);

    content.replace(file.position, length, request.field(Data, length));
    file.position += length;
    reply.setU32(LengthMoved, length);
}

void HealthFiles::seek(const Packet& request, Packet& reply)
{
    OpenFile& file = existing(m_openFiles, request.u32(FileHandle))->second;
    const size_t size = existing(m_files, file.name)->second.size();
    const size_t origins[] = {0, file.position, size};
    require(request.u32(SeekOrigin) < std::size(origins), Status::BadParameter);

    const size_t position = origins[request.u32(SeekOrigin)] + static_cast<int32_t>(request.u32(SeekOffset));
    require(position <= size, Status::BadParameter);
    file.position = position;
    reply.setU32(Packet::StatusOffset, position);
}

void HealthFiles::readDirectory(const Packet& request, Packet& reply)
{
    size_t& position = existing(m_directoryPositions, request.u32(DirectoryHandle))->second;
    if (position >= m_files.size())
        return;
    const std::string& name = std::next(m_files.begin(), position++)->first;
    reply.setU32(HasEntry, 1).setU8(EntryNameLength, name.size()).setField(EntryName, name);
}

} // namespace wexosim
