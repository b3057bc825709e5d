#pragma once

#include "packet.h"

#include <map>
#include <vector>

namespace wexosim {

class RedfishService;

struct BlobId
{
    std::string space;
    std::string name;

    bool operator<(const BlobId& other) const
    {
        return std::tie(space, name) < std::tie(other.space, other.name);
    }
};

/// The blob store, whose command also carries the host's Redfish requests.
class BlobStore
{
public:
    /// Null when there is no such blob.
    const std::string* find(const BlobId& id) const;
    void put(const BlobId& id, std::string data);
    bool remove(const BlobId& id);
    std::vector<BlobId> list() const;

    /// Answers a blob command with a reply of at most `replyRoom` bytes.
    Packet execute(const Packet& request, RedfishService& redfish, size_t replyRoom);

private:
    struct Blob
    {
        std::string header;
        std::string data;

        std::string etag() const;
        void setEtag(std::string etag);
    };

    Blob& existing(const BlobId& id, const std::string& ifMatch = {});

    Packet create(const Packet& request);
    Packet write(const Packet& request);
    Packet describe(const Packet& request);
    Packet read(const Packet& request);
    Packet finish(const Packet& request, bool remove);
    Packet carryRedfish(const Packet& request, RedfishService& redfish, size_t replyRoom);

    std::map<BlobId, Blob> m_blobs;
};

} // namespace wexosim
