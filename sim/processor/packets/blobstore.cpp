#include "blobstore.h"

#include "redfishservice.h"

namespace wexosim {
namespace {

enum SubCommand : uint8_t {
    Create = 1,
    Write = 2,
    GetInfo = 3,
    Read = 4,
    Delete = 5,
    Finalize = 6,
    Redfish = 7
};

constexpr size_t SubCommandOffset = 8, IdOffset = 12, IfMatchOffset = 60;
constexpr size_t SpaceSize = 16, NameSize = 32, EtagSize = 64, LargestChunk = 3820;
constexpr size_t BlobHeaderSize = 368, EtagInHeader = 100;

BlobId readId(const Packet& request, size_t offset = IdOffset)
{
    BlobId id{request.text(offset, SpaceSize), request.text(offset + SpaceSize, NameSize)};
    require(!id.space.empty() && !id.name.empty(), Status::BadParameter);
    return id;
}

} // namespace

std::string BlobStore::Blob::etag() const
{
    return header.substr(EtagInHeader, EtagSize).c_str();
}

void BlobStore::Blob::setEtag(std::string etag)
{
    etag.resize(EtagSize);
    header.replace(EtagInHeader, EtagSize, etag);
}

const std::string* BlobStore::find(const BlobId& id) const
{
    const auto blob = m_blobs.find(id);
    return blob == m_blobs.end() ? nullptr : &blob->second.data;
}

void BlobStore::put(const BlobId& id, std::string data)
{
    m_blobs[id] = {std::string(BlobHeaderSize, '\0'), std::move(data)};
}

bool BlobStore::remove(const BlobId& id)
{
    return m_blobs.erase(id) > 0;
}

std::vector<BlobId> BlobStore::list() const
{
    std::vector<BlobId> ids;
    for (const auto& [id, blob] : m_blobs)
        ids.push_back(id);
    return ids;
}

Packet BlobStore::execute(const Packet& request, RedfishService& redfish, size_t replyRoom)
{
    switch (request.u8(SubCommandOffset)) {
    case Create:
        return create(request);
    case Write:
        return write(request);
    case GetInfo:
        return describe(request);
    case Read:
        return read(request);
    case Delete:
        return finish(request, /*remove=*/true);
    case Finalize:
        return finish(request, /*remove=*/false);
    case Redfish:
        return carryRedfish(request, redfish, replyRoom);
    default:
        throw CommandFailure{Status::BadParameter};
    }
}

BlobStore::Blob& BlobStore::existing(const BlobId& id, const std::string& ifMatch)
{
    const auto blob = m_blobs.find(id);
    require(blob != m_blobs.end(), Status::NotFound);
    require(ifMatch.empty() || ifMatch == "*" || ifMatch == blob->second.etag(), Status::TagMismatch);
    return blob->second;
}

Packet BlobStore::create(const Packet& request)
{
    constexpr size_t Header = 60, IfNoneMatch = 428;

    const BlobId id = readId(request);
    const std::string ifNoneMatch = request.text(IfNoneMatch, EtagSize);
    if (const auto old = m_blobs.find(id); old != m_blobs.end() && !ifNoneMatch.empty())
        require(ifNoneMatch != "*" && ifNoneMatch != old->second.etag(), Status::TagMismatch);
    m_blobs[id] = {std::string(request.field(Header, BlobHeaderSize)), {}};
    return request.reply();
}

Packet BlobStore::write(const Packet& request)
{
    constexpr size_t Offset = 124, Length = 128, NewEtag = 132, Data = 196;
    static const std::string KeepEtag(EtagSize - 1, '\xFF');

    Blob& blob = existing(readId(request), request.text(IfMatchOffset, EtagSize));
    const std::string newEtag = request.text(NewEtag, EtagSize);
    const uint32_t offset = request.u32(Offset);
    const uint32_t length = request.u32(Length);
    require(offset <= blob.data.size() && length <= LargestChunk, Status::BadParameter);

    blob.data.replace(offset, length, request.field(Data, length));
    if (newEtag != KeepEtag)
        blob.setEtag(newEtag);
    return request.reply();
}

Packet BlobStore::describe(const Packet& request)
{
    constexpr size_t Length = 12, Header = 16;

    const Blob& blob = existing(readId(request));
    return request.reply(Header + BlobHeaderSize)
        .setU32(Length, blob.data.size())
        .setField(Header, blob.header);
}

Packet BlobStore::read(const Packet& request)
{
    constexpr size_t Offset = 60, Length = 64, IfMatch = 68, LengthRead = 12, Data = 16;

    const Blob& blob = existing(readId(request), request.text(IfMatch, EtagSize));
    require(request.u32(Offset) <= blob.data.size() && request.u32(Length) <= LargestChunk,
            Status::BadParameter);
    const std::string chunk = blob.data.substr(request.u32(Offset), request.u32(Length));
    return request.reply(Data + chunk.size()).setU32(LengthRead, chunk.size()).setField(Data, chunk);
}

// Finalizing changes nothing here: the host hands over its request blobs without it.
Packet BlobStore::finish(const Packet& request, bool remove)
{
    const BlobId id = readId(request);
    existing(id, request.text(IfMatchOffset, EtagSize));
    if (remove)
        m_blobs.erase(id);
    return request.reply();
}

Packet BlobStore::carryRedfish(const Packet& request, RedfishService& redfish, size_t replyRoom)
{
    constexpr size_t Mode = 12, ResponseId = 16, RequestLength = 64, Request = 68;
    constexpr size_t ResponseLength = 16, Response = 20;
    constexpr uint32_t Inline = 0, InBlob = 1;

    const BlobId responseId = readId(request, ResponseId);
    const uint32_t mode = request.u32(Mode);
    require(mode == InBlob || (mode == Inline && request.u32(RequestLength) <= LargestChunk),
            Status::BadParameter);

    const std::string response =
        redfish.serveHost(mode == InBlob ? existing(readId(request, Request)).data
                                         : std::string(request.field(Request, request.u32(RequestLength))));
    if (Response + response.size() > replyRoom) {
        put(responseId, response);
        return request.reply(Response).setU32(Mode, InBlob);
    }
    return request.reply(Response + response.size())
        .setU32(ResponseLength, response.size())
        .setField(Response, response);
}

} // namespace wexosim
