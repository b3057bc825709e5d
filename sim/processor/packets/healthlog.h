#pragma once

#include "packet.h"

#include <map>
#include <vector>

namespace wexosim {

/// The small file store of the health-log service: one flat directory.
class HealthFiles
{
public:
    void execute(uint32_t operation, const Packet& request, Packet& reply);

private:
    struct OpenFile
    {
        std::string name;
        size_t position = 0;
    };

    void open(const Packet& request, Packet& reply);
    void read(const Packet& request, Packet& reply);
    void write(const Packet& request, Packet& reply);
    void seek(const Packet& request, Packet& reply);
    void readDirectory(const Packet& request, Packet& reply);

    std::map<std::string, std::string> m_files;
    std::map<uint32_t, OpenFile> m_openFiles;
    std::map<uint32_t, size_t> m_directoryPositions;
    uint32_t m_lastHandle = 0;
};

/// The health log, to which registered feeders send records.
class HealthLog
{
public:
    struct Record
    {
        std::string feeder;
        uint32_t code;
        std::string data;
    };

    const std::vector<Record>& records() const { return m_records; }

    Packet execute(const Packet& request);

private:
    struct Feeder
    {
        std::string name;
        uint32_t code = 0;
    };

    void allocateClass(const Packet& request, Packet& reply);
    void registerFeeder(const Packet& request, Packet& reply);
    void serveFeeder(uint32_t operation, const Packet& request);

    std::map<std::string, uint32_t> m_classes;
    std::map<uint32_t, Feeder> m_feeders;
    uint32_t m_lastHandle = 0;
    std::vector<Record> m_records;
    HealthFiles m_files;
};

} // namespace wexosim
