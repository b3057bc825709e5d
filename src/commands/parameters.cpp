#include "parameters.h"

#include "textutil.h"

#include <algorithm>

namespace {
const QString NameMember = "parameter_name";
const QString ValueMember = "parameter_value";
const QString IdMember = "parameter_index";
} // namespace

HSharedPtr Parameters::entry(const QString& name, const QString& value, int id)
{
    const auto node = HSharedPtr::create();
    node->amm(NameMember, name);
    node->amm(ValueMember, value);
    node->amm(IdMember, id);
    return node;
}

QString Parameters::nameOf(const HSharedPtr& entry)
{
    return entry->text(NameMember);
}

QString Parameters::valueOf(const HSharedPtr& entry)
{
    return entry->text(ValueMember);
}

int Parameters::idOf(const HSharedPtr& entry)
{
    return entry->integer(IdMember, NoId);
}

bool Parameters::isNamed(const HSharedPtr& entry, const QString& name)
{
    return equalsIgnoreCase(nameOf(entry), name);
}

bool Parameters::contains(const HIntentList& entries, const QString& name)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const HSharedPtr& entry) { return isNamed(entry, name); });
}

bool Parameters::startsWith(const HIntentList& entries, const QString& name)
{
    return !entries.isEmpty() && isNamed(entries.first(), name);
}

QString Parameters::value(const HIntentList& entries, const QString& name)
{
    const auto last = std::find_if(entries.rbegin(), entries.rend(),
                                   [&](const HSharedPtr& entry) { return isNamed(entry, name); });
    return last == entries.rend() ? QString() : valueOf(*last);
}
