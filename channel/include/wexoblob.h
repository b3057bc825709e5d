#pragma once

// The management processor's blob store, which also carries Redfish requests. Namespaces are cut at 15
// characters, names at 31 and ETags at 63; every ETag argument may be null.

#include "vorb.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VORB::CMD {

/// Each operation is true on success; a bad parameter gives the transaction status EINVAL, a reply with
/// an impossible length EPROTO.
class BLOB : public BufferedCommand<QOLT::Command::Blob, 4016, 4096>
{
public:
    /// The most that one write, one read or an inline Redfish request carries.
    static constexpr unsigned long MaxChunkSize = 3820;
    /// The largest blob that is read whole.
    static constexpr unsigned long MaxBlobSize = 0x200'0000;

    struct ID
    {
        char nameSpace[16] = {};
        char name[32] = {};

        void Init(const char* ns, const char* blobName);
    };

    /// Starts out as the header that a blob gets when Create is given none.
    struct HEADER
    {
        std::uint8_t type = 2;
        char contentType[64] = "application/json";
        char contentEncoding[32] = "identity";
        char eTag[64] = "00000000";
        char creator[64] = "libzqvsrv";
        char description[140] = "none";
    };

    explicit BLOB(QOLT::Channel* channel);

    bool Create(const char* ns, const char* name, const HEADER* header, const char* ifNoneMatch);
    bool Delete(const char* ns, const char* name, const char* ifMatch);
    /// One of the outputs may be null.
    bool GetInfo(const char* ns, const char* name, HEADER* header, unsigned long* dataLength);
    /// Reads one chunk.
    bool Read(const char* ns, const char* name, unsigned long offset, void* buffer, unsigned long length,
              unsigned long* lengthRead, const char* ifMatch);
    bool Read(const char* ns, const char* name, std::vector<unsigned char>& data, HEADER* header,
              const char* ifMatch);
    /// Writes one chunk.
    bool Write(const char* ns, const char* name, unsigned long offset, const void* data, unsigned long length,
               const char* ifMatch, const char* newETag);
    bool Write(const char* ns, const char* name, const void* data, unsigned long length, const char* ifMatch,
               const char* newETag);
    bool Finalize(const char* ns, const char* name, const char* ifMatch);

    /// Hands over an HTTP request, inline or as a blob. The response is then inline or in `responseBlob`.
    bool SendRedfish(const void* request, unsigned long length, const ID& responseBlob);
    bool SendRedfish(const ID& requestBlob, const ID& responseBlob);
    bool IsRedfishResponseInline() const;
    bool GetInlineRedfishResponse(std::vector<unsigned char>& response);

private:
    enum class SubCommand : std::uint8_t;

    void Begin(SubCommand subCommand);
    bool Begin(SubCommand subCommand, const char* ns, const char* name);
    void PutId(std::size_t offset, const ID& id);
    bool ExecuteWithIfMatch(SubCommand subCommand, const char* ns, const char* name, const char* ifMatch);
    bool ExecuteRedfish(const ID& responseBlob);
};

} // namespace VORB::CMD

namespace Wexo::BLOB {

using HEADER = VORB::CMD::BLOB::HEADER;

/// One of the three below, or else the processor's status word.
using Result = std::uint32_t;
inline constexpr Result Success = 0;
inline constexpr Result InvalidParameter = 2;
/// The channel's last status tells why.
inline constexpr Result ExchangeFailed = 0xFFFF;

inline constexpr std::size_t RandomNameLength = 31;

Result Create(QOLT::Channel* channel, const char* ns, const char* name, const HEADER* header,
              const char* ifNoneMatch);
Result Delete(QOLT::Channel* channel, const char* ns, const char* name, const char* ifMatch);
Result GetInfo(QOLT::Channel* channel, const char* ns, const char* name, HEADER* header,
               unsigned long* dataLength);
Result Read(QOLT::Channel* channel, const char* ns, const char* name, std::vector<unsigned char>& data,
            HEADER* header, const char* ifMatch);
Result Write(QOLT::Channel* channel, const char* ns, const char* name, const void* data, unsigned long length,
             const char* ifMatch, const char* newETag);
Result Finalize(QOLT::Channel* channel, const char* ns, const char* name, const char* ifMatch);

/// Carries one HTTP/1.1 request of any length and brings back the response, which is empty on failure.
/// `replyWasDamaged`, where given, tells whether the failure was a reply that arrived damaged: the clean-up
/// that follows it exchanges packets of its own, after which the channel no longer tells.
Result Redfish(QOLT::Channel* channel, const void* request, unsigned long length,
               std::vector<unsigned char>& response, bool* replyWasDamaged = nullptr);

/// `name` has room for RandomNameLength letters and a NUL.
void GetRandomName(char* name);
std::string GetRandomName();
Result GetRetCode(const VORB::CMD::BLOB& command);

} // namespace Wexo::BLOB
