#include "configfileimporter.h"
#include "textutil.h"

#include "configfile.h"
#include "logger.h"
#include "setcommandexecutor.h"

#include "namedpath.h"

#include <utility>

CConfigFileImporter::CConfigFileImporter(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                         QSharedPointer<CSetCommandExecutor> set)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface), m_set(std::move(set))
{
}

bool CConfigFileImporter::readFile(const QString& path, bool silentValueCheck, HIntentList& entries)
{
    QByteArray content;
    QString refusal;
    switch (path.isEmpty() ? NamedRead::Absent
                           : readNamedFile(path, ConfigFile::MostBytes, content, refusal)) {
    case NamedRead::Absent:
        printError(QString("Config file %1 does not exist in DORLO").arg(oneLine(path)));
        return false;
    case NamedRead::Refused:
        LOG_ERROR("File read operation failed");
        printError(ConfigFile::unreadableText(path, refusal));
        return false;
    case NamedRead::Done:
        break;
    }
    if (QString problem; !ConfigFile::readConfigFileContents(content, entries, silentValueCheck, problem)) {
        printError(problem); // An empty one is dropped.
        printError(QString("Error while reading config file %1").arg(oneLine(path)));
        return false;
    }
    return true;
}

int CConfigFileImporter::importFile(const QString& path, bool silentValueCheck, const AlsoImport& alsoImport)
{
    HIntentList entries;
    if (!readFile(path, silentValueCheck, entries)) {
        if (alsoImport)
            alsoImport();
        return RetCode::Failed;
    }

    m_set->setParameterList(entries);
    const int result = m_set->execute();
    const QStringList notTaken = m_set->valuesNotTaken();
    if (result != RetCode::Ok)
        tellErrorsOf(*m_set);
    const QString notImported = alsoImport ? alsoImport() : QString();
    const bool alsoImported = notImported.isEmpty();
    if (result == RetCode::Ok && alsoImported)
        printInfo("Configuration settings imported successfully and will take effect during stage/deploy "
                  "operation");
    else if (result == RetCode::Ok)
        printError(QString("Configuration settings imported, but not %1; the settings will take effect "
                           "during stage/deploy operation")
                       .arg(notImported));
    else if (!notTaken.isEmpty())
        printError(
            QString("Configuration settings imported except %1, which %2 not taken; the others will take "
                    "effect during stage/deploy operation")
                .arg(notTaken.join(", "), notTaken.size() == 1 ? "was" : "were"));
    else
        printError("Failed to import configuration settings");
    return result == RetCode::Ok && !alsoImported ? RetCode::Failed : result;
}

void CConfigFileImporter::printRefusal(const QString& requestState)
{
    printError(QString("Current deploy status is %1. ImportConfig command is not allowed")
                   .arg(oneLine(requestState)));
}
