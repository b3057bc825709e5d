// The operator's view of the blob store and the health log.

#include "processor.h"
#include "topics.h"
#include "util.h"

#include <cstdio>

namespace wexosim {
namespace {

std::runtime_error noSuchBlob(const Arguments& id)
{
    return std::runtime_error("no blob " + id[1] + " in " + id[0]);
}

void addBlobCommands(Control& control, BlobStore& blobs)
{
    control.add("blob list", "", "print the blobs: NAMESPACE NAME SIZE", [&](const Arguments&) {
        std::string text;
        for (const BlobId& id : blobs.list())
            text += id.space + ' ' + id.name + ' ' + std::to_string(blobs.find(id)->size()) + '\n';
        return text;
    });
    control.add("blob get", "NAMESPACE NAME", "print a blob", [&](const Arguments& arguments) {
        if (const std::string* data = blobs.find({arguments[0], arguments[1]}))
            return *data;
        throw noSuchBlob(arguments);
    });
    control.add("blob put", "NAMESPACE NAME FILE", "store a file as a blob", [&](const Arguments& arguments) {
        blobs.put({arguments[0], arguments[1]}, readFile(arguments[2]));
        return "";
    });
    control.add("blob delete", "NAMESPACE NAME", "remove a blob", [&](const Arguments& arguments) {
        if (!blobs.remove({arguments[0], arguments[1]}))
            throw noSuchBlob(arguments);
        return "";
    });
}

std::string escapeControlBytes(const std::string& data)
{
    std::string text;
    for (const unsigned char byte : data) {
        char piece[sizeof "\\xff"];
        std::snprintf(piece, sizeof piece, std::iscntrl(byte) || byte == '\\' ? "\\x%02x" : "%c", byte);
        text += piece;
    }
    return text;
}

} // namespace

void addStoreCommands(Processor& processor)
{
    addBlobCommands(processor.control, processor.blobs);

    processor.control.add("health", "", "print the health log: FEEDER CODE DATA, control bytes as \\xNN",
                          [&](const Arguments&) {
                              std::string text;
                              for (const HealthLog::Record& record : processor.healthLog.records())
                                  text += record.feeder + ' ' + std::to_string(record.code) + ' '
                                          + escapeControlBytes(record.data) + '\n';
                              return text;
                          });
}

} // namespace wexosim
