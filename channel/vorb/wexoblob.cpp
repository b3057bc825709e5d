#include "wexoblob.h"

#include "bytes.h"
#include "debuglog.h"
#include "wexo.h"

#include <algorithm>
#include <cstdlib>

using zqvsrv::IsEmpty;
using zqvsrv::OrEmpty;

namespace Wexo::BLOB {

namespace {

using Command = VORB::CMD::BLOB;

constexpr char VolatileNamespace[] = "volatile";
constexpr char RedfishOperation[] = "Wexo::BLOB::Redfish";

Result Failure(const char* operation, QOLT::Channel& channel, const Command& command)
{
    ReportFailure(operation, command);
    // A reply can arrive intact and still be unusable; the caller looks for the reason in the channel.
    if (channel.LastStatus() == 0)
        channel.SetLastStatus(command.TransactionStatus());
    return GetRetCode(command);
}

/// Runs `action` with a fresh command on the blob `ns`:`name`. `tag` is for the debug log.
template <typename Action>
Result Run(const char* operation, QOLT::Channel* channel, const char* ns, const char* name, const char* tag,
           Action action)
{
    if (channel == nullptr || IsEmpty(ns) || IsEmpty(name))
        return InvalidParameter;
    DEBUG_DETAIL("%s: %s:%s%s%s", operation, ns, name, IsEmpty(tag) ? "" : ", ETag = ", OrEmpty(tag));
    Command command(channel);
    return action(command) ? Success : Failure(operation, *channel, command);
}

/// The name of a blob that exists for one Redfish request, and its deletion afterwards.
class TemporaryBlob
{
public:
    TemporaryBlob(QOLT::Channel& channel, const char* role) : m_channel(channel), m_role(role)
    {
        m_id.Init(VolatileNamespace, GetRandomName().c_str());
    }

    ~TemporaryBlob()
    {
        if (!m_mayExist)
            return;
        // The outcome of the clean-up must not hide why the request failed.
        const int requestStatus = m_channel.LastStatus();
        if (Delete(&m_channel, m_id.nameSpace, m_id.name, nullptr) != Success)
            DEBUG_ERROR("Wexo::BLOB::Redfish: Can't delete %s data BLOB", m_role);
        m_channel.SetLastStatus(requestStatus);
    }

    TemporaryBlob(const TemporaryBlob&) = delete;
    TemporaryBlob& operator=(const TemporaryBlob&) = delete;

    const Command::ID& Id() const { return m_id; }
    void SetMayExist(bool mayExist) { m_mayExist = mayExist; }

private:
    QOLT::Channel& m_channel;
    const char* m_role;
    Command::ID m_id;
    bool m_mayExist = false;
};

Result UploadRequest(QOLT::Channel& channel, TemporaryBlob& blob, const void* request, unsigned long length)
{
    const Command::ID& id = blob.Id();
    DEBUG_DETAIL("Wexo::BLOB::Redfish: Creating request data BLOB: %s", id.name);
    if (const Result result = Create(&channel, id.nameSpace, id.name, nullptr, nullptr); result != Success) {
        DEBUG_ERROR("Wexo::BLOB::Redfish: Can't create request data BLOB");
        return result;
    }
    blob.SetMayExist(true);

    const Result result = Write(&channel, id.nameSpace, id.name, request, length, nullptr, nullptr);
    if (result != Success)
        DEBUG_ERROR("Wexo::BLOB::Redfish: Can't write request data BLOB");
    return result;
}

Result FetchResponse(QOLT::Channel& channel, Command& command, TemporaryBlob& blob,
                     std::vector<unsigned char>& response)
{
    if (command.IsRedfishResponseInline()) {
        blob.SetMayExist(false);
        return command.GetInlineRedfishResponse(response) ? Success
                                                          : Failure(RedfishOperation, channel, command);
    }
    const Result result = Read(&channel, blob.Id().nameSpace, blob.Id().name, response, nullptr, nullptr);
    if (result != Success) {
        DEBUG_ERROR("Wexo::BLOB::Redfish: Can't read response data BLOB");
        response.clear();
    }
    return result;
}

} // namespace

Result Create(QOLT::Channel* channel, const char* ns, const char* name, const HEADER* header,
              const char* ifNoneMatch)
{
    return Run("Wexo::BLOB::Create", channel, ns, name, ifNoneMatch,
               [&](Command& command) { return command.Create(ns, name, header, ifNoneMatch); });
}

Result Delete(QOLT::Channel* channel, const char* ns, const char* name, const char* ifMatch)
{
    return Run("Wexo::BLOB::Delete", channel, ns, name, ifMatch,
               [&](Command& command) { return command.Delete(ns, name, ifMatch); });
}

Result GetInfo(QOLT::Channel* channel, const char* ns, const char* name, HEADER* header,
               unsigned long* dataLength)
{
    if (header == nullptr && dataLength == nullptr)
        return InvalidParameter;
    const Result result = Run("Wexo::BLOB::GetInfo", channel, ns, name, nullptr, [&](Command& command) {
        return command.GetInfo(ns, name, header, dataLength);
    });
    if (result == Success && header != nullptr)
        DEBUG_DETAIL("Wexo::BLOB::GetInfo: ETag = %s", header->eTag);
    if (result == Success && dataLength != nullptr)
        DEBUG_DETAIL("Wexo::BLOB::GetInfo: DataLength = %ul", static_cast<unsigned>(*dataLength));
    return result;
}

Result Read(QOLT::Channel* channel, const char* ns, const char* name, std::vector<unsigned char>& data,
            HEADER* header, const char* ifMatch)
{
    const Result result = Run("Wexo::BLOB::Read", channel, ns, name, ifMatch, [&](Command& command) {
        return command.Read(ns, name, data, header, ifMatch);
    });
    if (result == Success)
        DEBUG_DETAIL("Wexo::BLOB::Read: Read %lu bytes", data.size());
    if (result == Success && header != nullptr)
        DEBUG_DETAIL("Wexo::BLOB::Read: ETag = %s", header->eTag);
    return result;
}

Result Write(QOLT::Channel* channel, const char* ns, const char* name, const void* data, unsigned long length,
             const char* ifMatch, const char* newETag)
{
    if (data == nullptr && length > 0)
        return InvalidParameter;
    return Run("Wexo::BLOB::Write", channel, ns, name, ifMatch,
               [&](Command& command) { return command.Write(ns, name, data, length, ifMatch, newETag); });
}

Result Finalize(QOLT::Channel* channel, const char* ns, const char* name, const char* ifMatch)
{
    return Run("Wexo::BLOB::Finalize", channel, ns, name, ifMatch,
               [&](Command& command) { return command.Finalize(ns, name, ifMatch); });
}

Result Redfish(QOLT::Channel* channel, const void* request, unsigned long length,
               std::vector<unsigned char>& response, bool* replyWasDamaged)
{
    response.clear();
    // Asked before the temporary blobs are deleted, whose exchanges would answer for themselves.
    const auto noteDamage = [&] {
        if (replyWasDamaged != nullptr)
            *replyWasDamaged = channel->LastStatus() != 0 && QoltWasReplyDamaged(channel->Handle()) == 1;
    };
    if (channel == nullptr || request == nullptr || length == 0)
        return InvalidParameter;

    TemporaryBlob responseBlob(*channel, "response");
    responseBlob.SetMayExist(true);
    TemporaryBlob requestBlob(*channel, "request");
    const bool fitsInline = length <= Command::MaxChunkSize;
    if (!fitsInline) {
        if (const Result result = UploadRequest(*channel, requestBlob, request, length); result != Success)
            return result;
    }

    DEBUG_DETAIL("Wexo::BLOB::Redfish: Sending request to Wexo");
    Command command(channel);
    const bool answered = fitsInline ? command.SendRedfish(request, length, responseBlob.Id())
                                     : command.SendRedfish(requestBlob.Id(), responseBlob.Id());
    if (!answered) {
        noteDamage();
        return Failure(RedfishOperation, *channel, command);
    }

    const Result result = FetchResponse(*channel, command, responseBlob, response);
    if (result == Success)
        DEBUG_DETAIL("Wexo::BLOB::Redfish: Received %lu byte response", response.size());
    else
        noteDamage();
    return result;
}

void GetRandomName(char* name)
{
    constexpr int LetterCount = 'Z' - 'A' + 1;
    std::generate_n(name, RandomNameLength,
                    [] { return static_cast<char>('A' + std::rand() % LetterCount); });
    name[RandomNameLength] = '\0';
}

std::string GetRandomName()
{
    char name[RandomNameLength + 1];
    GetRandomName(name);
    return name;
}

Result GetRetCode(const Command& command)
{
    return command.TransactionStatus() != 0 ? ExchangeFailed : command.CommandStatus();
}

} // namespace Wexo::BLOB
