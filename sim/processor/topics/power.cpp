// Restarting the processor, in the same set-up or another. The host's own reboot is bin/reboot.

#include "processor.h"
#include "topics.h"
#include "util.h"

#include <cstdlib>
#include <string>

namespace wexosim {

void addPowerCommands(Processor& processor)
{
    const auto addRestart = [&](const char* name, const char* parameters, const char* summary,
                                std::function<void(const Arguments&)> change) {
        processor.control.add(name, parameters, summary, [&processor, change](const Arguments& arguments) {
            change(arguments);
            processor.restart();
            return "";
        });
    };
    constexpr int OldestGeneration = 1, NewestGeneration = 255;

    addRestart("reset", "", "restart the processor: channels and sessions drop, its data stays",
               [](const Arguments&) {});
    addRestart("stop", "", "take the processor away: no channel can be opened",
               [&](const Arguments&) { processor.devices.stopListening(); });
    addRestart("start", "", "bring it back, answering again",
               [&](const Arguments&) { processor.devices.listen(); });
    processor.control.add("silence", "", "answer no packet any more, until start",
                          [&processor](const Arguments&) {
                              processor.devices.fallSilent();
                              return "";
                          });
    processor.control.add(
        "opens", "", "print how many channels the host has opened",
        [&processor](const Arguments&) { return std::to_string(processor.devices.opens()) + '\n'; });
    addRestart("security-state", "N", "restart it in that security state",
               [&](const Arguments& arguments) { processor.security.setState(arguments[0]); });
    addRestart("login", "USER:PASSWORD", "restart it with that account",
               [&](const Arguments& arguments) { processor.security.setAccount(arguments[0]); });
    processor.control.add(
        "logins", "", "print how many logins it has refused, on channels and in Redfish",
        [&processor](const Arguments&) { return std::to_string(processor.security.refusedLogins()) + '\n'; });
    addRestart("garble-certificate", "", "restart it offering a certificate that no key agreement can use",
               [&](const Arguments&) { processor.security.garbleCertificate(true); });
    addRestart("mend-certificate", "", "restart it with its sound certificate",
               [&](const Arguments&) { processor.security.garbleCertificate(false); });
    addRestart("refuse-key-agreements", "", "restart it answering every key agreement with a failed status",
               [&](const Arguments&) { processor.security.refuseKeyAgreements(true); });
    addRestart("generation", "N", "restart it as that generation; below 5 channels are in the clear",
               [&](const Arguments& arguments) {
                   processor.generation = parseNumber(arguments[0], OldestGeneration, NewestGeneration);
               });

    processor.control.add("reboot", "",
                          "reboot the host: Qarn ends, /var/run is emptied, the boot time moves on",
                          [](const Arguments&) {
                              if (std::system("/sim/source/sim/bin/reboot") != 0)
                                  throw std::runtime_error("the host did not reboot");
                              return "";
                          });
}

} // namespace wexosim
