#pragma once

#include "membernames.h"
#include "setparameters.h"

#include <QList>
#include <QString>

/// A child node of Settings that holds flags, and that users see as a comma-separated list of words.
struct OptionList
{
    struct Option
    {
        QString word;
        QString member;
    };

    QString node;
    QString label;
    QList<Option> options; ///< In the order of an export.
};

inline const OptionList ForceOptionList = {Member::InstallationOptions,
                                           "ForceOptions",
                                           {{OptionWord::Rewrite, Member::Rewrite},
                                            {OptionWord::Downgrade, Member::Downgrade},
                                            {OptionWord::Firmware, Member::FirmwareOnly},
                                            {OptionWord::Software, Member::SoftwareOnly}}};

inline const OptionList OptionalComponentList = {
    Member::OptionalComponents,
    "OptionalComponents",
    {{OptionWord::Kuvo, Member::KUVO}, {OptionWord::Snmp, Member::SNMP}, {OptionWord::Wbem, Member::WBEM}}};
