#pragma once

#include "hintent.h"

#include <algorithm>
#include <array>

enum class MemberKind {
    Bool,
    Integer,
    Double,
    String,
    Node,
    BoolList,
    IntList,
    DoubleList,
    StringList,
    NodeList
};

/// One of the ten kinds of value that a member can hold, with its names in the stored forms.
struct KindInfo
{
    MemberKind kind;
    int typeId;
    const char* xmlType;
    /// The element of one list item in typed XML; null for a single value.
    const char* xmlItem;
    const char* columnWord;
    const char* columnType;

    bool isList() const { return xmlItem != nullptr; }
    bool holdsNodes() const { return kind == MemberKind::Node || kind == MemberKind::NodeList; }
    bool isScalar() const { return !isList() && !holdsNodes(); }
};

const std::array<KindInfo, 10>& memberKinds();

/// The first kind that `matches`; null when there is none.
template <typename Predicate>
const KindInfo* findKind(Predicate matches)
{
    const auto found = std::find_if(memberKinds().begin(), memberKinds().end(), matches);
    return found == memberKinds().end() ? nullptr : &*found;
}

/// Null for a type that no member holds.
const KindInfo* findKindOfType(int typeId);

/// The kind of a value that is known to come from a member.
const KindInfo& kindOf(const QVariant& memberValue);

/// The items of a list, or a single value as its own only item.
QVariantList itemsOf(const QVariant& memberValue);

template <typename T>
bool holds(const QVariant* value)
{
    return value && value->userType() == qMetaTypeId<T>();
}

/// The shortest text that reads back as the same double.
QString exactText(double value);
