#pragma once

#include "blobstore.h"
#include "control.h"
#include "devices.h"
#include "eventloop.h"
#include "healthlog.h"
#include "redfishservice.h"
#include "resources.h"
#include "security.h"
#include "strikes.h"

namespace wexosim {

/// The simulated management processor: everything that a topic (topics/topics.h) can reach.
struct Processor
{
    static constexpr int FirstSecureGeneration = 5;

    /// Drops the channels and sessions; the data stays.
    void restart()
    {
        devices.dropChannels();
        redfish.dropSessions();
    }

    int generation = FirstSecureGeneration;
    Security security;
    Resources resources;
    BlobStore blobs;
    HealthLog healthLog;
    std::map<std::string, std::string> repositoryFiles; ///< The content of each component, by file name.

    Strikes strikes;
    EventLoop loop;
    Control control;
    RedfishService redfish{resources, security, strikes};
    Devices devices{*this};
};

} // namespace wexosim
