#include "wexoblob.h"

#include "bytes.h"

#include <algorithm>

using namespace zqvsrv;

namespace VORB::CMD {

enum class BLOB::SubCommand : std::uint8_t {
    Create = 1,
    Write = 2,
    GetInfo = 3,
    Read = 4,
    Delete = 5,
    Finalize = 6,
    Redfish = 7,
};

namespace {

constexpr int BlobTimeoutMs = 30000;
constexpr std::size_t SubCommandOffset = 8;
constexpr std::size_t IdOffset = 12;
/// Of Write, Finalize and Delete.
constexpr std::size_t IfMatchOffset = 60;
constexpr std::size_t ETagSize = 64;
/// Fills the new ETag of a write that leaves the ETag alone.
constexpr std::uint8_t KeepETag = 0xFF;

// The offsets of the fields, by request and reply.
namespace CreateRequest {
enum : std::size_t { Header = 60, IfNoneMatch = 428 };
}
namespace WriteRequest {
enum : std::size_t { Position = 124, Length = 128, NewETag = 132, Data = 196 };
}
namespace InfoReply {
enum : std::size_t { DataLength = 12, Header = 16 };
}
namespace ReadRequest {
enum : std::size_t { Position = 60, Length = 64, IfMatch = 68 };
}
namespace ReadReply {
enum : std::size_t { Length = 12, Data = 16 };
}
namespace RedfishRequest {
enum : std::size_t { InBlob = 12, ResponseBlob = 16, Length = 64, Text = 68, RequestBlob = 68 };
}
namespace RedfishReply {
enum : std::size_t { InBlob = 12, Length = 16, Text = 20 };
}

constexpr std::size_t BlobHeaderSize = 368;
constexpr std::size_t BlobHeaderTextsOffset = 4;

/// Calls `visit(offset, text, size)` for the header's texts, which follow each other on the wire.
template <typename Header, typename Visit>
void ForEachText(Header& header, std::size_t headerOffset, Visit visit)
{
    std::size_t offset = headerOffset + BlobHeaderTextsOffset;
    const auto next = [&](auto& text) {
        visit(offset, text, sizeof text);
        offset += sizeof text;
    };
    next(header.contentType);
    next(header.contentEncoding);
    next(header.eTag);
    next(header.creator);
    next(header.description);
}

void PutHeader(QOLT::PACKET& request, std::size_t headerOffset, const BLOB::HEADER& header)
{
    request.PutU8(headerOffset, header.type);
    ForEachText(header, headerOffset, [&](std::size_t offset, const char* text, std::size_t size) {
        request.PutText(offset, size, text);
    });
}

void TakeHeader(const QOLT::PACKET& reply, std::size_t headerOffset, BLOB::HEADER& header)
{
    header.type = reply.U8(headerOffset);
    ForEachText(header, headerOffset, [&](std::size_t offset, char* text, std::size_t size) {
        StoreText(text, size, reinterpret_cast<const char*>(reply.Bytes(offset)));
    });
}

} // namespace

void BLOB::ID::Init(const char* ns, const char* blobName)
{
    StoreText(nameSpace, sizeof nameSpace, ns);
    StoreText(name, sizeof name, blobName);
}

BLOB::BLOB(QOLT::Channel* channel) : BufferedCommand(channel)
{
    m_timeoutMs = BlobTimeoutMs;
}

bool BLOB::Create(const char* ns, const char* name, const HEADER* header, const char* ifNoneMatch)
{
    if (!Begin(SubCommand::Create, ns, name))
        return false;
    PutHeader(m_request, CreateRequest::Header, header != nullptr ? *header : HEADER());
    m_request.PutText(CreateRequest::IfNoneMatch, ETagSize, ifNoneMatch);
    return ExecuteCommand(/*timeoutMs=*/0);
}

bool BLOB::Delete(const char* ns, const char* name, const char* ifMatch)
{
    return ExecuteWithIfMatch(SubCommand::Delete, ns, name, ifMatch);
}

bool BLOB::Finalize(const char* ns, const char* name, const char* ifMatch)
{
    return ExecuteWithIfMatch(SubCommand::Finalize, ns, name, ifMatch);
}

bool BLOB::GetInfo(const char* ns, const char* name, HEADER* header, unsigned long* dataLength)
{
    if (header == nullptr && dataLength == nullptr)
        return Fail(EINVAL);
    if (!Begin(SubCommand::GetInfo, ns, name) || !ExecuteCommand(/*timeoutMs=*/0))
        return false;
    if (!m_response.Holds(InfoReply::Header, header != nullptr ? BlobHeaderSize : 0))
        return Fail(EPROTO);

    if (header != nullptr)
        TakeHeader(m_response, InfoReply::Header, *header);
    if (dataLength != nullptr)
        *dataLength = m_response.U32(InfoReply::DataLength);
    return true;
}

bool BLOB::Read(const char* ns, const char* name, unsigned long offset, void* buffer, unsigned long length,
                unsigned long* lengthRead, const char* ifMatch)
{
    if (buffer == nullptr || lengthRead == nullptr || offset > UINT32_MAX)
        return Fail(EINVAL);
    *lengthRead = 0;
    if (!Begin(SubCommand::Read, ns, name))
        return false;
    const unsigned long wanted = std::min(length, MaxChunkSize);
    m_request.PutU32(ReadRequest::Position, offset);
    m_request.PutU32(ReadRequest::Length, wanted);
    m_request.PutText(ReadRequest::IfMatch, ETagSize, ifMatch);
    if (!ExecuteCommand(/*timeoutMs=*/0))
        return false;

    const unsigned long delivered = m_response.U32(ReadReply::Length);
    if (delivered > wanted || !m_response.Holds(ReadReply::Data, delivered))
        return Fail(EPROTO);
    std::memcpy(buffer, m_response.Bytes(ReadReply::Data), delivered);
    *lengthRead = delivered;
    return true;
}

bool BLOB::Read(const char* ns, const char* name, std::vector<unsigned char>& data, HEADER* header,
                const char* ifMatch)
{
    unsigned long length = 0;
    if (!GetInfo(ns, name, header, &length))
        return false;
    if (length > MaxBlobSize)
        return Fail(EINVAL);

    data.resize(length);
    for (unsigned long done = 0, delivered = 0; done < length; done += delivered) {
        if (!Read(ns, name, done, &data[done], length - done, &delivered, ifMatch))
            return false;
        if (delivered == 0)
            return Fail(EPROTO);
    }
    return true;
}

bool BLOB::Write(const char* ns, const char* name, unsigned long offset, const void* data,
                 unsigned long length, const char* ifMatch, const char* newETag)
{
    if (data == nullptr || length > MaxChunkSize || offset > UINT32_MAX)
        return Fail(EINVAL);
    if (!Begin(SubCommand::Write, ns, name))
        return false;
    m_request.PutText(IfMatchOffset, ETagSize, ifMatch);
    m_request.PutU32(WriteRequest::Position, offset);
    m_request.PutU32(WriteRequest::Length, length);
    if (newETag != nullptr)
        m_request.PutText(WriteRequest::NewETag, ETagSize, newETag);
    else
        std::memset(m_request.Bytes(WriteRequest::NewETag), KeepETag, ETagSize - 1);
    m_request.PutBytes(WriteRequest::Data, data, length);
    return ExecuteCommand(/*timeoutMs=*/0);
}

bool BLOB::Write(const char* ns, const char* name, const void* data, unsigned long length,
                 const char* ifMatch, const char* newETag)
{
    if (data == nullptr && length > 0)
        return Fail(EINVAL);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (unsigned long done = 0; done < length; done += MaxChunkSize) {
        if (!Write(ns, name, done, bytes + done, std::min(length - done, MaxChunkSize), ifMatch, newETag))
            return false;
    }
    return true;
}

bool BLOB::SendRedfish(const void* request, unsigned long length, const ID& responseBlob)
{
    if (request == nullptr || length > MaxChunkSize)
        return Fail(EINVAL);
    Begin(SubCommand::Redfish);
    m_request.PutU32(RedfishRequest::Length, length);
    m_request.PutBytes(RedfishRequest::Text, request, length);
    return ExecuteRedfish(responseBlob);
}

bool BLOB::SendRedfish(const ID& requestBlob, const ID& responseBlob)
{
    Begin(SubCommand::Redfish);
    m_request.PutU32(RedfishRequest::InBlob, 1);
    PutId(RedfishRequest::RequestBlob, requestBlob);
    return ExecuteRedfish(responseBlob);
}

bool BLOB::IsRedfishResponseInline() const
{
    return m_response.U32(RedfishReply::InBlob) == 0;
}

bool BLOB::GetInlineRedfishResponse(std::vector<unsigned char>& response)
{
    const std::size_t length = m_response.U32(RedfishReply::Length);
    if (!m_response.Holds(RedfishReply::Text, length))
        return Fail(EPROTO);
    response.assign(m_response.Bytes(RedfishReply::Text), m_response.Bytes(RedfishReply::Text + length));
    return true;
}

void BLOB::Begin(SubCommand subCommand)
{
    m_request.ClearPayload();
    m_request.PutU8(SubCommandOffset, static_cast<std::uint8_t>(subCommand));
}

bool BLOB::Begin(SubCommand subCommand, const char* ns, const char* name)
{
    if (IsEmpty(ns) || IsEmpty(name))
        return Fail(EINVAL);
    Begin(subCommand);
    ID id;
    id.Init(ns, name);
    PutId(IdOffset, id);
    return true;
}

void BLOB::PutId(std::size_t offset, const ID& id)
{
    m_request.PutText(offset, sizeof id.nameSpace, id.nameSpace);
    m_request.PutText(offset + sizeof id.nameSpace, sizeof id.name, id.name);
}

bool BLOB::ExecuteWithIfMatch(SubCommand subCommand, const char* ns, const char* name, const char* ifMatch)
{
    if (!Begin(subCommand, ns, name))
        return false;
    m_request.PutText(IfMatchOffset, ETagSize, ifMatch);
    return ExecuteCommand(/*timeoutMs=*/0);
}

bool BLOB::ExecuteRedfish(const ID& responseBlob)
{
    PutId(RedfishRequest::ResponseBlob, responseBlob);
    return ExecuteCommand(/*timeoutMs=*/0) && (m_response.HoldsU32(RedfishReply::InBlob) || Fail(EPROTO));
}

} // namespace VORB::CMD
