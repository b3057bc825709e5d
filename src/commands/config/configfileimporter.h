#pragma once

#include "commandexecutor.h"

#include <functional>

class CSetCommandExecutor;

/// The base of the executors that apply a configuration file.
class CConfigFileImporter : public CCommandExecutor
{
protected:
    /// `set` is a set executor built for an import.
    CConfigFileImporter(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                        QSharedPointer<CSetCommandExecutor> set);

    /// What an import brings besides the settings: empty when it was imported, else its name ("the system
    /// inventory"), having told the user why it was not.
    using AlsoImport = std::function<QString()>;

    /// Reads the file as readNamedFile() reads what others name, has the set executor apply it, runs
    /// `alsoImport` when given (also when the file could not be applied), and only then tells the user the
    /// outcome: the import succeeded only when all of it did. The set executor's result, or Failed when
    /// `alsoImport` failed; Failed, with nothing applied, when the file is missing, refused or holds any
    /// bad line. Why a value is bad is printed unless `silentValueCheck` is set. When the set executor took
    /// only some of the settings, the user is told which it did not take.
    int importFile(const QString& path, bool silentValueCheck, const AlsoImport& alsoImport = {});

    void printRefusal(const QString& requestState);

private:
    /// The file's entries; false, having told the user why, when there are none to apply.
    bool readFile(const QString& path, bool silentValueCheck, HIntentList& entries);

    const QSharedPointer<CSetCommandExecutor> m_set;
};
