#pragma once

// For the source files of CStageCommandExecutor alone.

#include "isomounter.h"
#include "stagecommandexecutor.h"
#include "zqvbreloadapter.h"

#include <QDir>

#include <chrono>
#include <optional>

struct CStageCommandExecutor::Run
{
    explicit Run(CNAXOAdapter& adapter) : mounter(adapter) {}

    CISOMounter mounter;
    QString mountPath;
    QString packageDirectory;
    QString stagingDirectory;
    bool debranded = false;

    /// Read from the baseline database; none when the image has no such thing, or it is of no use.
    std::optional<QStringList> discovery;
    /// Where the update manager looks for components during the inventory.
    QString sourcePath;
    std::optional<CZQVBRELOAdapter> manager;

    /// Set from the copying of files that Qarn is to verify until they have passed.
    bool holdsUnverifiedFiles = false;

    bool directDeploy = false;
    bool inventoryReached = false;
    HIntentList components;
    bool isSelfUpdate = false;
    QString ownPackage;
    /// Set when the state to record is "Staged"; otherwise nothing applies, and it is "Activated".
    bool isStaged = false;
};

namespace StagePrivate {

/// For the whole of staging, on CGlobal::g_timer.
constexpr int TimeAllowedMs = std::chrono::milliseconds(std::chrono::minutes(120)).count();
bool isTimeUp();
void logTimeOut();
void logElapsedTime();

inline const QString ProgramFolder = "x64";
inline const QString BundleFiles = "bp*.xml";
inline const QString ConfigSuffix = "_conf";
inline const QString RpmSuffix = ".rpm";
inline const QString FirmwareSuffix = ".vqexe";
inline const QStringList ManagerSignatureFiles = {"brelo_linux64.hash", "brelo_linux64.compsig",
                                                  "brelo_aggr_linux64.hash", "brelo_aggr_linux64.compsig"};

/// By name, without regard to case. No filter means every entry.
QStringList listEntries(const QString& folder, const QStringList& filters, QDir::Filters kinds = QDir::Files);
QStringList fileNamesOf(const HIntentList& components);
/// Logs the first that is not.
bool arePlainFileNames(const QStringList& names);

/// Creates the staging directory with the missing folders above it, or takes the one that exists; false, and
/// logged, when it is not Qarn's own (CStagingFolder).
bool provideStagingFolder(const QString& path);
/// True also when the free space cannot be read.
bool hasRoomFor(quint64 bytes, const QString& folder);
/// Copies the folder `name` of `source`, with all below it, into `destination`.
bool copyConfigFolder(const QString& source, const QString& destination, const QString& name);

} // namespace StagePrivate
