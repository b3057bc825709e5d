#include "commandneeds.h"

#include "commandindex.h"
#include "naxoadapter.h"
#include "naxointerface.h"
#include "parameters.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

using P = Preparation;
using S = SettingsNeed;

// Recover, Schedule and the queued update have no keyword: the service and the other executors build
// them, with the settings that those have read.
// clang-format off
const std::array<CommandNeeds, 22> Table = {{
    // index                              preparation     unpreparedWith                      needsWexo isDeployment settings                     opensSession hasHealthNews
    {CommandIndex::Help,                  P::None,        {},                                 false,    false,       S::None,                     false,       false},
    {CommandIndex::Version,               P::None,        {},                                 false,    false,       S::None,                     false,       false},
    {CommandIndex::ClearWexoCreds,        P::None,        {},                                 false,    false,       S::None,                     false,       true},
    {CommandIndex::DeployFinish,          P::None,        {},                                 false,    false,       S::None,                     true,        true},
    {CommandIndex::Register,              P::OwnRequests, {},                                 false,    false,       S::UsableWhileWexoAnswers,   true,        true},
    {CommandIndex::Deregister,            P::OwnRequests, {},                                 false,    false,       S::None,                     true,        true},
    {CommandIndex::Start,                 P::Synchronise, {},                                 false,    false,       S::UsableWhileWexoAnswers,   true,        true},
    {CommandIndex::Stop,                  P::Synchronise, {},                                 false,    false,       S::None,                     true,        true},
    {CommandIndex::Status,                P::Synchronise, ParameterName::ServerSettings,      true,     false,       S::None,                     true,        true},
    {CommandIndex::Configure,             P::Synchronise, ParameterName::ServerSettings,      true,     false,       S::None,                     true,        true},
    {CommandIndex::Set,                   P::Synchronise, {},                                 true,     false,       S::None,                     true,        true},
    {CommandIndex::ImportConfig,          P::Synchronise, {},                                 true,     false,       S::None,                     true,        true},
    {CommandIndex::ImportConfigFromDorlo, P::Synchronise, {},                                 true,     false,       S::None,                     true,        true},
    {CommandIndex::ExportConfig,          P::Synchronise, {},                                 true,     false,       S::None,                     true,        true},
    {CommandIndex::ImportKeys,            P::Synchronise, {},                                 true,     false,       S::None,                     true,        true},
    {CommandIndex::IsSelfUpdate,          P::Synchronise, {},                                 true,     false,       S::None,                     true,        true},
    {CommandIndex::ClearStaging,          P::Synchronise, {},                                 true,     false,       S::Usable,                   true,        true},
    {CommandIndex::Verify,                P::Synchronise, {},                                 true,     false,       S::RequestState,             true,        true},
    {CommandIndex::Activate,              P::Synchronise, {},                                 true,     false,       S::RequestState,             true,        true},
    {CommandIndex::Stage,                 P::Synchronise, {},                                 true,     true,        S::UsableOrBaselineRefused,  true,        true},
    {CommandIndex::Deploy,                P::Synchronise, ParameterName::OfflineHighSecurity, true,     true,        S::Usable,                   true,        true},
    {CommandIndex::DeployReboot,          P::Synchronise, {},                                 true,     true,        S::Usable,                   true,        true},
}};
// clang-format on

const QStringList OwnNamespaces = {ZQVTOOLS_NS, ZQVTOOLS_SETTINGS_NS};

/// Settings refuses the baseline URI alone, and the root namespace is valid: the stage can run to refuse
/// the URI itself. Settings is then taken as read.
bool mayStageRefuseBaseline(CNAXOInterface& interface)
{
    const RefusedMembers refused = interface.refusedMembers(ZQVTOOLS_SETTINGS_NS);
    const bool isBaselineAlone = refused.size() == 1 && refused.first().member == Member::UriBaseline;
    return isBaselineAlone && interface.refusedMembers(ZQVTOOLS_NS).isEmpty()
           && !interface.isUnreadable(ZQVTOOLS_NS) && interface.openToMend(ZQVTOOLS_SETTINGS_NS);
}

void tellRefusedMembers(CNAXOInterface& interface, const std::function<void(const QString&)>& tell)
{
    for (const QString& ns : OwnNamespaces) {
        for (const RefusedMember& member : interface.refusedMembers(ns))
            tell(member.describe());
    }
}

/// Names each value that fails its check.
bool areValid(const CommandNeeds& needs, CNAXOInterface& interface,
              const std::function<void(const QString&)>& tell)
{
    if (interface.areSettingsReadable())
        return true;
    tellRefusedMembers(interface, tell);
    return needs.settings == SettingsNeed::UsableOrBaselineRefused && mayStageRefuseBaseline(interface);
}

QString refusal(CNAXOInterface& interface)
{
    // Mending is of no use while one of the two cannot be read at all.
    if (interface.wasRead(ZQVTOOLS_NS) && interface.wasRead(ZQVTOOLS_SETTINGS_NS))
        return "Command will not proceed. Mend the Qarn settings with qarn -set or qarn -importconfig";
    return "Unable to read the Qarn settings from Wexo. Command will not proceed";
}

} // namespace

const CommandNeeds& commandNeeds(int index)
{
    const auto row = std::find_if(Table.begin(), Table.end(),
                                  [&](const CommandNeeds& needs) { return needs.index == index; });
    if (row == Table.end())
        throw std::out_of_range("No command has the index " + std::to_string(index));
    return *row;
}

bool settingsServe(const CommandNeeds& needs, CNAXOInterface& interface, const CNAXOAdapter& adapter,
                   const std::function<void(const QString&)>& tell)
{
    switch (needs.settings) {
    case SettingsNeed::None:
        return true;
    case SettingsNeed::UsableWhileWexoAnswers:
        // Reading them is what shows whether Wexo answers.
        if (!interface.areSettingsReadable()
            && (adapter.wasLoginRefused() || !adapter.channelFailure().isEmpty()))
            return true;
        break;
    case SettingsNeed::RequestState:
    case SettingsNeed::Usable:
    case SettingsNeed::UsableOrBaselineRefused:
        break;
    }
    // Asked after the check of the values, which may take Settings as read for the stage.
    const auto isReadable = [&] {
        return !interface.isUnreadable(ZQVTOOLS_NS) && !interface.isUnreadable(ZQVTOOLS_SETTINGS_NS);
    };
    bool isValid = true;
    if (needs.settings != SettingsNeed::RequestState)
        isValid = areValid(needs, interface, tell);
    else if (!isReadable())
        tellRefusedMembers(interface,
                           tell); // The request state alone is needed, and still the bad values are named.
    if (isValid && isReadable())
        return true;
    tell(refusal(interface));
    return false;
}
