#include "memberkind.h"

#include <QLocale>

const std::array<KindInfo, 10>& memberKinds()
{
    static const std::array<KindInfo, 10> kinds{{
        {MemberKind::Bool, QMetaType::Bool, "Bool", nullptr, "BOOL", "VARCHAR(6)"},
        {MemberKind::Integer, QMetaType::LongLong, "LongLong", nullptr, "LONGLONG", "INTEGER"},
        {MemberKind::Double, QMetaType::Double, "Double", nullptr, "DOUBLE", "DOUBLE"},
        {MemberKind::String, QMetaType::QString, "String", nullptr, "STRING", "TEXT"},
        {MemberKind::Node, qMetaTypeId<HSharedPtr>(), "CHIntent", nullptr, "HINTENT", "TEXT"},
        {MemberKind::BoolList, qMetaTypeId<QList<bool>>(), "BoolList", "bool", "BOOLLIST", "TEXT"},
        {MemberKind::IntList, qMetaTypeId<QList<qlonglong>>(), "IntList", "qlonglong", "INTLIST", "TEXT"},
        {MemberKind::DoubleList, qMetaTypeId<QList<double>>(), "DoubleList", "double", "DOUBLELIST", "TEXT"},
        {MemberKind::StringList, QMetaType::QStringList, "StringList", "string", "STRINGLIST", "TEXT"},
        {MemberKind::NodeList, qMetaTypeId<HIntentList>(), "HIntentList", "CHIntent", "HINTENTLIST", "TEXT"},
    }};
    return kinds;
}

const KindInfo* findKindOfType(int typeId)
{
    return findKind([typeId](const KindInfo& info) { return info.typeId == typeId; });
}

const KindInfo& kindOf(const QVariant& memberValue)
{
    const KindInfo* info = findKindOfType(memberValue.userType());
    Q_ASSERT(info);
    return *info;
}

QVariantList itemsOf(const QVariant& memberValue)
{
    return kindOf(memberValue).isList() ? memberValue.value<QVariantList>() : QVariantList{memberValue};
}

QString exactText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
