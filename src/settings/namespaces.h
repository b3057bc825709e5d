#pragma once

#include "hintentinheritor.h"

#include <QList>

/// A member that fails the check of its namespace, as the user is to be told of it.
struct RefusedMember
{
    /// Its path in the namespace: "RebootOptions/DelaySeconds" for one in a child.
    QString member;
    /// As read, with the login of a URI masked; empty when the member is missing.
    QString value;
    bool isMissing = false;
    /// What it must be instead.
    QString rule;

    /// The line for the console: `Invalid Qarn setting on Wexo: Mode holds "autoXYZ", but must be ...`.
    QString describe() const;

    bool operator==(const RefusedMember& other) const
    {
        return member == other.member && value == other.value && isMissing == other.isMissing;
    }
};
using RefusedMembers = QList<RefusedMember>;

// One node class for each REST namespace, so that one cannot be passed for another. Each starts
// empty, and takes over a tree that was read by assignment: `settings = *tree`.
// An isValid() logs every problem that it finds, not only the first.

/// Qarn's root namespace.
class CZQVToolsNS : public CNodeClass<CZQVToolsNS>
{
public:
    static constexpr char ClassName[] = "CZQVToolsNS";
    using CNodeClass::CNodeClass;
    using CNodeClass::operator=;

    /// Whether the polling interval, staging directory, mode and requestor are present and allowed. With
    /// a list, the value rules do not print their refusals: the caller is told of each member instead.
    bool isValid(RefusedMembers* refused = nullptr) const;
};

/// Its child "Settings".
class CZQVToolsSettingsNS : public CNodeClass<CZQVToolsSettingsNS>
{
public:
    static constexpr char ClassName[] = "CZQVToolsSettingsNS";
    using CNodeClass::CNodeClass;
    using CNodeClass::operator=;

    /// Whether the baselines, request state, operation mode and reboot options are present and allowed.
    bool isValid(RefusedMembers* refused = nullptr) const;
};

/// Its child "DeployResults".
class CZQVToolsDeployResultNS : public CNodeClass<CZQVToolsDeployResultNS>
{
public:
    static constexpr char ClassName[] = "CZQVToolsDeployResultNS";
    using CNodeClass::CNodeClass;
    using CNodeClass::operator=;

    /// The results are already held in the form that the management processor takes.
    void convertToNAXOFormat() {}
};

/// Its child "SystemInventory".
class CZQVToolsSystemInventoryNS : public CNodeClass<CZQVToolsSystemInventoryNS>
{
public:
    static constexpr char ClassName[] = "CZQVToolsSystemInventoryNS";
    using CNodeClass::CNodeClass;
    using CNodeClass::operator=;
};

/// Its child "tasksettings".
class CTaskSettingsNS : public CNodeClass<CTaskSettingsNS>
{
public:
    static constexpr char ClassName[] = "CTaskSettingsNS";
    using CNodeClass::CNodeClass;
    using CNodeClass::operator=;

    /// Any content will do: the tasks are checked before they are copied here.
    bool isValid() const { return true; }
};

/// The server settings, which the management appliance writes.
class COperatingSystemSettingsNS : public CNodeClass<COperatingSystemSettingsNS>
{
public:
    static constexpr char ClassName[] = "COperatingSystemSettingsNS";
    using CNodeClass::CNodeClass;
    using CNodeClass::operator=;
};

/// The appliance's task list inside the server settings.
class CTDTaskSettingsNS : public CNodeClass<CTDTaskSettingsNS>
{
public:
    static constexpr char ClassName[] = "CTDTaskSettingsNS";
    using CNodeClass::CNodeClass;
    using CNodeClass::operator=;

    /// Whether there is a task list and every task in it is complete.
    bool isValid() const;
};

/// The management processor's update task queue.
class CWEXOTaskQueueNS : public CNodeClass<CWEXOTaskQueueNS>
{
public:
    static constexpr char ClassName[] = "CWEXOTaskQueueNS";
    using CNodeClass::CNodeClass;
    using CNodeClass::operator=;
};
