/*
 * Sets up, reopens and tears down the one global logger and picks the numbered file it writes to.
 * setAppSettings() settles the temp folder first, since the path of the log file is built from
 * g_engineTmpDir. The functions share gp_logger: while it is null, initializeQARNLogger() creates
 * a logger, otherwise it leaves the present one alone.
 */
#include "global.h"
#include "logger.h"

#include <QMap>
#include <QRegularExpression>

#include <utility>

CLogger* CGlobal::gp_logger = nullptr;
QString CGlobal::g_gLogFilepath;

namespace {

constexpr qint64 MaxLogFileBytes = 9'999'999;

QString logFileName(const QString& baseName, uint number)
{
    return QString("%1_%2.log").arg(baseName, QString::number(number));
}

// The keys are numbers, so number 10 sorts after number 9, which a sort by name would not give;
// the last key is the newest file.
QMap<uint, QString> logFilesByNumber(const QDir& dir, const QString& baseName)
{
    static const QRegularExpression numbered(R"(qarn[service]*_(\d+).log)");
    QMap<uint, QString> files;
    for (const QString& name : dir.entryList({baseName + "_*.log"}, QDir::Files, QDir::Unsorted)) {
        if (const auto match = numbered.match(name); match.hasMatch())
            files.insert(match.captured(1).toUInt(), name);
    }
    return files;
}

} // namespace

bool CGlobal::setAppSettings(const QString& baseName)
{
    if (!setTempDir({}))
        return false;
    initializeQARNLogger(baseName);
    logWorkTreeNotice();
    return true;
}

void CGlobal::initializeQARNLogger(const QString& baseName)
{
    if (gp_logger)
        return;
    gp_logger =
        new CLogger("Global", CLogger::GlobalMode, /*location=*/true, /*second=*/false, CLogger::OneLine);
    if (!gp_logger->initialize()) {
        printOnConsole("ERROR :: Failed to initialize the global logger", /*newline=*/true);
        return;
    }
    g_gLogFilepath = getLogFileNameAndDoCleanup(g_engineTmpDir.absolutePath(), baseName);
    gp_logger->registerLogFile(g_gLogFilepath, "QARN Log");
}

void CGlobal::unInitializeQARNLogger()
{
    delete std::exchange(gp_logger, nullptr);
}

void CGlobal::reopenQARNLogger(const QString& baseName)
{
    // What was logged since the last post, such as a bad value that is logged only when it is first read,
    // would otherwise never reach the health log.
    flushHealthLog();
    // Has to be fetched before the old logger is deleted, as its successor starts without it.
    const QSet<QString> met = gp_logger ? gp_logger->healthLogMessages() : QSet<QString>{};
    unInitializeQARNLogger();
    initializeQARNLogger(baseName);
    if (gp_logger)
        gp_logger->skipHealthLogRepeats(met);
}

void CGlobal::cleanUp()
{
    unInitializeQARNLogger();
}

// Gives number 1 when there is no log yet, else the newest file while it holds at most 9,999,999
// bytes. With files 2, 3 and 4, and 4 larger than that, it deletes 2 and 3 and returns number 5;
// file 4 stays, because take() removed it from the map.
QString CGlobal::getLogFileNameAndDoCleanup(const QString& dirPath, const QString& baseName)
{
    QDir dir(dirPath);
    QMap<uint, QString> files = logFilesByNumber(dir, baseName);
    if (files.isEmpty())
        return dir.absoluteFilePath(logFileName(baseName, 1));

    const uint newestNumber = files.lastKey();
    const QString newest = dir.absoluteFilePath(files.take(newestNumber));
    if (QFileInfo(newest).size() <= MaxLogFileBytes)
        return newest;

    for (const QString& older : std::as_const(files))
        dir.remove(older);
    return dir.absoluteFilePath(logFileName(baseName, newestNumber + 1));
}
