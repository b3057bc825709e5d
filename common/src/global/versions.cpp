#include "constants.h"
#include "global.h"
#include "logger.h"
#include "retcode.h"
#include "textutil.h"

bool CGlobal::g_qarnRewriteCalculated = false;
bool CGlobal::g_qarnRewriteFlag = false;

namespace {

constexpr int FirstDebrandedVersion = 800;

/// "brelo820_b45.txt" has the version field "820".
QStringList versionFields(const QStringList& buildFiles, const QString& directory)
{
    QStringList fields;
    for (const QString& name : buildFiles) {
        if (!name.contains('_')) {
            LOG_ERROR(QString("The BRELO build filename is not correctly formatted at stagingDirectory=[%1].")
                          .arg(directory));
            continue;
        }
        if (const QStringList parts = name.section('_', 0, 0).split(BRELO); parts.size() > 1)
            fields << parts[1];
    }
    return fields;
}

int editionOf(const QStringList& versions)
{
    for (const QString& version : versions) {
        LOG_INFO(QString("Version value is: %1 ").arg(version));
        if (version.toInt() >= FirstDebrandedVersion)
            return RetCode::BRELODebrandedVersion;
    }
    return RetCode::BRELOPreviousVersion;
}

} // namespace

bool CGlobal::isQARNSameVersion(const QString& version)
{
    const QStringList fields = version.split('.');
    return fields.value(0).toInt() == QarnVersion::Major && fields.value(1).toInt() == QarnVersion::Minor
           && fields.value(2).section('-', 0, 0).toInt() == QarnVersion::Patch;
}

bool CGlobal::isQARNRewriteRequested(const QString& componentPath)
{
    if (g_qarnRewriteCalculated)
        return g_qarnRewriteFlag;

    // ".../qarn-2.3.6-31.linux.x86_64.rpm"
    const QString version = componentPath.section('/', -1).section("qarn-", 1, 1).section(".linux", 0, 0);
    const int build = version.section('-', 1, 1).toInt();
    LOG_INFO(
        QString("Component version is %1 and available Build is %2").arg(version, QString::number(build)));
    if (isQARNSameVersion(version) && build > QarnVersion::Build)
        g_qarnRewriteFlag = true;
    g_qarnRewriteCalculated = true;
    return g_qarnRewriteFlag;
}

void CGlobal::resetQARNRewriteFlag()
{
    g_qarnRewriteFlag = false;
    g_qarnRewriteCalculated = false;
}

bool CGlobal::getQARNVersionStr(const QString&, QString&)
{
    return false;
}

int CGlobal::readBRELOVersion(const QString& directory, QStringList& versions)
{
    const QStringList buildFiles =
        QDir(directory).entryList({"*brelo???_b*.txt"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    LOG_INFO(
        QString("Staging directory: %1 and fileList is [%2]").arg(oneLine(directory), buildFiles.join("||")));
    LOG_INFO(QString("Number of build files available are: %1 ").arg(buildFiles.size()));

    versions = versionFields(buildFiles, directory);
    const int edition = editionOf(versions);
    LOG_INFO(QString("RetCode from readBRELOVersion is: %1 ").arg(edition));
    return edition;
}
