#pragma once

#include "commandexecutor.h"

/// The base of the executors that apply a configuration file.
class CConfigFileImporter : public CCommandExecutor
{
protected:
    /// `set` is a set executor built for an import.
    CConfigFileImporter(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                        CommandExecutorPtr set);

    /// Reads the file, has the set executor apply it, and tells the user the outcome. The set executor's
    /// result; Failed, with nothing applied, when the file is missing or holds any bad line. Why a value
    /// is bad is printed unless `silentValueCheck` is set.
    int importFile(const QString& path, bool silentValueCheck);

    void printRefusal(const QString& requestState);

private:
    const CommandExecutorPtr m_set;
};
