#pragma once

#include "commandexecutor.h"

#include <QMap>
#include <QStringList>

/// The status command while queued updates drive the host: the report's status lines, and then the
/// updates in the management processor's task queue.
class CVostrelStatusCommandExecutor : public CCommandExecutor
{
public:
    /// `serverSettings` has no effect.
    CVostrelStatusCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                  bool zenthraMode, bool serverSettings, CNAXOAdapter& naxoAdapter);

    /// Fails, after listing what it has, when the queue or the repository cannot be read.
    int execute() override;
    bool isCommandAllowed() override { return true; }

private:
    struct Component
    {
        // From the queue's item.
        QString name;
        QString state;
        QString updatableBy;
        // From the repository; empty when the file is not there.
        QString version = {};
        QString criticality = {};
        QString rebootRequired = {};
    };

    void getExpandedUpdateTask();
    void getExpandedComponentInfo();
    /// The title names the collection in messages.
    HIntentList readCollection(const QString& uri, const QString& title);
    void printResultOnConsole() const;

    CNAXOAdapter& naxoAdapter;
    const bool zenthraMode;

    HIntentList queueItems;
    QStringList fileNames;               ///< Of the queued updates, in the queue's order.
    QMap<QString, Component> components; ///< By file name; of a file queued twice, the later item.
    int qarnUpdatableCount = 0;
    int wexoUpdatableCount = 0;
    int uefiUpdatableCount = 0;
    bool isRebootNeeded = false;
    QStringList unreadableCollections;
};
