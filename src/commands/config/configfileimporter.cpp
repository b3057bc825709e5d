#include "configfileimporter.h"
#include "textutil.h"

#include "configfile.h"
#include "setcommandexecutor.h"

#include <QFile>

#include <utility>

CConfigFileImporter::CConfigFileImporter(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                         QSharedPointer<CSetCommandExecutor> set)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface), m_set(std::move(set))
{
}

int CConfigFileImporter::importFile(const QString& path, bool silentValueCheck)
{
    if (!QFile::exists(path)) {
        printError(QString("Config file %1 does not exist in DORLO").arg(oneLine(path)));
        return RetCode::Failed;
    }
    if (const QString why = ConfigFile::whyUnreadable(path); !why.isEmpty()) {
        printError(why);
        return RetCode::Failed;
    }
    HIntentList entries;
    if (QString problem; !ConfigFile::readConfigFileContents(path, entries, silentValueCheck, problem)) {
        printError(problem); // An empty one is dropped.
        printError(QString("Error while reading config file %1").arg(oneLine(path)));
        return RetCode::Failed;
    }

    m_set->setParameterList(entries);
    const int result = m_set->execute();
    const QStringList notTaken = m_set->valuesNotTaken();
    if (result != RetCode::Ok)
        tellErrorsOf(*m_set);
    if (result == RetCode::Ok)
        printInfo("Configuration settings imported successfully and will take effect during stage/deploy "
                  "operation");
    else if (!notTaken.isEmpty())
        printError(
            QString("Configuration settings imported except %1, which %2 not taken; the others will take "
                    "effect during stage/deploy operation")
                .arg(notTaken.join(", "), notTaken.size() == 1 ? "was" : "were"));
    else
        printError("Failed to import configuration settings");
    return result;
}

void CConfigFileImporter::printRefusal(const QString& requestState)
{
    printError(QString("Current deploy status is %1. ImportConfig command is not allowed")
                   .arg(oneLine(requestState)));
}
