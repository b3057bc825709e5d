#pragma once

#include "commandexecutor.h"

class CSetCommandExecutor;

/// The base of the executors that apply a configuration file.
class CConfigFileImporter : public CCommandExecutor
{
protected:
    /// `set` is a set executor built for an import.
    CConfigFileImporter(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                        QSharedPointer<CSetCommandExecutor> set);

    /// Reads the file, has the set executor apply it, and tells the user the outcome. The set executor's
    /// result; Failed, with nothing applied, when the file is missing or holds any bad line. Why a value
    /// is bad is printed unless `silentValueCheck` is set. When the set executor took only some of the
    /// settings, the user is told which it did not take.
    int importFile(const QString& path, bool silentValueCheck);

    void printRefusal(const QString& requestState);

private:
    const QSharedPointer<CSetCommandExecutor> m_set;
};
