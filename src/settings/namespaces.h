#pragma once

#include "hintentinheritor.h"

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

    /// Whether the polling interval, staging directory, mode and requestor are present and allowed.
    bool isValid() const;
};

/// Its child "Settings".
class CZQVToolsSettingsNS : public CNodeClass<CZQVToolsSettingsNS>
{
public:
    static constexpr char ClassName[] = "CZQVToolsSettingsNS";
    using CNodeClass::CNodeClass;
    using CNodeClass::operator=;

    /// Whether the baselines, request state, operation mode and reboot options are present and allowed.
    bool isValid() const;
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
