#include "rebootoptions.h"

#include "naxointerface.h"

namespace {

constexpr int DefaultDelaySeconds = 60;

} // namespace

bool resetRebootOptions(CNAXOInterface& naxoInterface)
{
    const HSharedPtr options = naxoInterface.getHIntent(ZQVTOOLS_SETTINGS_NS, Member::RebootOptions);
    if (!options)
        return false;
    const QString action = options->text(Member::Action);
    if (action == RebootAction::IfNeeded || action == RebootAction::No)
        return true;

    options->amm(Member::Action, RebootAction::IfNeeded);
    options->amm(Member::DelaySeconds, DefaultDelaySeconds);
    options->amm(Member::RebootMessage, "Rebooting this server");
    naxoInterface.setHIntent(ZQVTOOLS_SETTINGS_NS, Member::RebootOptions, options);
    return true;
}
