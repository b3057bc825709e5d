// Members that hold one bool, number or string. The conversions are spelled out because
// QVariant's own change from one Qt release to the next.

#include "hintent.h"
#include "memberkind.h"

#include <cmath>
#include <limits>

namespace {

qlonglong truncated(double value)
{
    // Casting a double that does not fit is undefined.
    using Limits = std::numeric_limits<qlonglong>;
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(Limits::max()))
        return Limits::max();
    if (value <= static_cast<double>(Limits::min()))
        return Limits::min();
    return static_cast<qlonglong>(value);
}

qlonglong roundedHalfUp(double value)
{
    const double below = std::floor(value);
    return truncated(value - below >= 0.5 ? below + 1 : below);
}

bool isScalar(const QVariant* value)
{
    return value && kindOf(*value).isScalar();
}

} // namespace

qlonglong CHIntent::getqlonglongMember(const QString& name, bool& ok) const
{
    const QVariant* value = pr_findMember(name);
    ok = isScalar(value);
    if (!ok)
        return MissingInteger;
    if (holds<double>(value))
        return roundedHalfUp(value->toDouble());
    return holds<QString>(value) ? value->toString().toLongLong() : value->toLongLong();
}

int CHIntent::getintMember(const QString& name, bool& ok) const
{
    return static_cast<int>(getqlonglongMember(name, ok));
}

double CHIntent::getdoubleMember(const QString& name, bool& ok) const
{
    const QVariant* value = pr_findMember(name);
    ok = isScalar(value);
    if (!ok)
        return MissingDouble;
    return holds<QString>(value) ? value->toString().toDouble() : value->toDouble();
}

bool CHIntent::getboolMember(const QString& name, bool& ok) const
{
    const QVariant* value = pr_findMember(name);
    ok = isScalar(value);
    if (!ok)
        return false;
    if (!holds<QString>(value))
        return value->toDouble() != 0;
    const QString word = value->toString().toLower();
    return !word.isEmpty() && word != "0" && word != "false";
}

QString CHIntent::getStringMember(const QString& name, bool& ok) const
{
    const QVariant* value = pr_findMember(name);
    if (holds<QStringList>(value)) {
        const QStringList items = value->toStringList();
        ok = items.size() == 1;
        return ok ? items.first() : QString();
    }
    ok = isScalar(value);
    if (!ok)
        return {};
    if (holds<double>(value))
        return QString::number(value->toDouble(), 'g', std::numeric_limits<double>::max_digits10);
    return value->toString();
}

QString CHIntent::text(const QString& name, const QString& fallback) const
{
    bool ok = false;
    const QString value = getStringMember(name, ok);
    return ok ? value : fallback;
}

int CHIntent::integer(const QString& name, int fallback) const
{
    bool ok = false;
    const int value = getintMember(name, ok);
    return ok ? value : fallback;
}

bool CHIntent::flag(const QString& name, bool fallback) const
{
    bool ok = false;
    const bool value = getboolMember(name, ok);
    return ok ? value : fallback;
}

bool CHIntent::store(const QString& name, const QVariant& value)
{
    if (name.isEmpty() || (hasMember(name) && type(name) != value.userType()))
        return false;
    m_members.insert(name, value);
    return true;
}

bool CHIntent::addModifyMember(const QString& name, bool value)
{
    return store(name, value);
}

bool CHIntent::addModifyMember(const QString& name, int value)
{
    return addModifyMember(name, static_cast<long long>(value));
}

bool CHIntent::addModifyMember(const QString& name, long long value)
{
    return type(name) == QMetaType::Double ? store(name, static_cast<double>(value)) : store(name, value);
}

bool CHIntent::addModifyMember(const QString& name, double value)
{
    return type(name) == QMetaType::LongLong ? store(name, truncated(value)) : store(name, value);
}

bool CHIntent::addModifyMember(const QString& name, const QString& value)
{
    return store(name, value);
}

bool CHIntent::addModifyMember(const QString& name, const char* value)
{
    return store(name, QString::fromUtf8(value));
}

bool CHIntent::addModifyMember(const QString& name, const std::string& value)
{
    return addModifyMember(name, value.c_str());
}

bool CHIntent::changeMemberToType(const QString& name, int type)
{
    QVariant* value = pr_findMember(name);
    if (value && value->userType() == type)
        return true;
    if (!isScalar(value))
        return false;

    bool ok = false;
    switch (type) {
    case QMetaType::Bool:
        *value = getboolMember(name, ok);
        break;
    case QMetaType::LongLong:
        *value = getqlonglongMember(name, ok);
        break;
    case QMetaType::Double:
        *value = getdoubleMember(name, ok);
        break;
    case QMetaType::QString:
        *value = getStringMember(name, ok);
        break;
    }
    return ok;
}
