#include "exportconfigcommandexecutor.h"

#include "configfile.h"
#include "global.h"
#include "namedpath.h"
#include "optionlists.h"
#include "stagingfolder.h"
#include "textutil.h"

#include <QCoreApplication>

#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int SummaryColumnWidth = 50;

/// The staging directory of this version is not carried over.
const QString VersionWithoutStagingDirectory = "2.3.5";

/// Nothing for a member that is missing, as it may be in the namespaces of an older version.
using Value = std::optional<QString>;

struct Entry
{
    SetParameterId::Id id;
    Value value;
    QString label = {}; ///< For the summary on the console.
};

using Entries = std::vector<Entry>;

Value valueOf(const CHIntent& node, const QString& member)
{
    switch (node.type(member)) {
    case QMetaType::Bool:
        return node.flag(member) ? "true" : "false";
    case QMetaType::LongLong:
        return QString::number(node.integer(member));
    case QMetaType::QString:
        return node.text(member);
    default:
        LOG_WARN(QString("Unable to read %1; it is not exported").arg(member));
        return std::nullopt;
    }
}

HSharedPtr childOf(const CHIntent& settings, const QString& name)
{
    const HSharedPtr child = settings.child(name);
    if (!child)
        LOG_ERROR(QString("Unable to read %1").arg(oneLine(name)));
    return child;
}

QString formOptionList(const CHIntent& settings, const OptionList& list)
{
    const HSharedPtr flags = childOf(settings, list.node);
    if (!flags)
        return {};
    QStringList words;
    for (const OptionList::Option& option : list.options) {
        if (flags->flag(option.member))
            words << option.word;
    }
    return words.isEmpty() ? OptionWord::None : words.join(',');
}

Value maskedBaselineUri(const CHIntent& settings)
{
    Value uri = valueOf(settings, Member::UriBaseline);
    if (uri)
        CGlobal::maskUsernameAndPassword(*uri);
    return uri;
}

Value stagingDirectory(const CHIntent& root)
{
    if (root.text(Member::ServiceVersion).contains(VersionWithoutStagingDirectory))
        return std::nullopt;
    return valueOf(root, Member::StagingDirectory);
}

/// ISSELFUPDATE must stay first: an import accepts the others only after it.
Entries internalEntries(const CHIntent& root, const CHIntent& settings)
{
    using Id = SetParameterId::Id;
    return {
        {Id::IsSelfUpdate, valueOf(root, Member::IsSelfUpdate)},
        {Id::QarnCompName, valueOf(root, Member::QARNCompName)},
        {Id::SelfUpdateStatus, valueOf(root, Member::SelfUpdateStatus)},
        {Id::OperationRequestor, valueOf(root, Member::OperationRequestor)},
        {Id::ManagerPid, valueOf(root, Member::ZQVBRELOPID)},
        {Id::RequestStatus, valueOf(settings, Member::RequestStatus)},
        {Id::BaselineVersion, valueOf(settings, Member::UriBaselineVersion)},
        {Id::BaselineUri, maskedBaselineUri(settings)},
        {Id::InstallStageOccurredMode, valueOf(settings, Member::InstallOrStageOccurredViaMode)},
        {Id::Verify, valueOf(root, Member::Verify)},
        {Id::DirectDeploy, valueOf(settings, Member::DirectDeploy)},
    };
}

Entries publicEntries(const CHIntent& root, const CHIntent& settings)
{
    using Id = SetParameterId::Id;
    const HSharedPtr reboot = childOf(settings, Member::RebootOptions);
    const auto rebootOption = [&](const QString& member) {
        return reboot ? valueOf(*reboot, member) : Value();
    };
    const auto plain = [](Id id, const CHIntent& node, const QString& member) {
        return Entry{id, valueOf(node, member), member};
    };
    return {
        {Id::Force, formOptionList(settings, ForceOptionList), ForceOptionList.label},
        {Id::Action, rebootOption(Member::Action), "RebootAction"},
        {Id::RebootMessage, rebootOption(Member::RebootMessage), "RebootMessage"},
        {Id::RebootDelay, rebootOption(Member::DelaySeconds), "RebootDelay"},
        {Id::StagingDirectory, stagingDirectory(root), Member::StagingDirectory},
        plain(Id::SaveLogs, settings, Member::SaveLogs),
        plain(Id::TpmBypassFlag, settings, Member::TpmByPassFlag),
        plain(Id::PollingInterval, root, Member::PollingIntervalInMinutes),
        plain(Id::IgnoreWarnings, settings, Member::IgnoreWarnings),
        {Id::OptionalComponents, formOptionList(settings, OptionalComponentList),
         OptionalComponentList.label},
        plain(Id::Mode, root, Member::Mode),
        plain(Id::StageRetryCount, settings, Member::StageRetryCount),
        plain(Id::EnableWexoQueuedUpdates, settings, Member::EnableWexoQueuedUpdates),
        plain(Id::RebootAllowed, settings, Member::RebootAllowed),
    };
}

QString fileTextOf(const Entries& entries)
{
    QString text;
    for (const Entry& entry : entries) {
        if (entry.value)
            text += ConfigFile::entryText(entry.id, *entry.value);
    }
    return text;
}

QString summaryOf(const Entries& entries)
{
    QString summary;
    for (const Entry& entry : entries) {
        if (entry.value) {
            summary += QString("%1:  %2\n")
                           .arg(entry.label.leftJustified(SummaryColumnWidth, '.'),
                                ConfigFile::onOneLine(*entry.value).leftJustified(SummaryColumnWidth));
        }
    }
    return summary;
}

} // namespace

CExportConfigCommandExecutor::CExportConfigCommandExecutor(bool isAutoMode, bool isSilent,
                                                           bool skipSelfUpdate, CNAXOInterface& naxoInterface,
                                                           HIntentList parameters, bool forceInternal)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_skipSelfUpdate(skipSelfUpdate),
      m_forceInternal(forceInternal),
      m_parameters(std::move(parameters))
{
}

int CExportConfigCommandExecutor::execute()
{
    // A backup is made to be imported, which a bad value would refuse; and it was read, so it is named.
    if (naxoInterface.wasRead(ZQVTOOLS_NS) && naxoInterface.wasRead(ZQVTOOLS_SETTINGS_NS)
        && !naxoInterface.areSettingsReadable()) {
        reportInvalidSettings();
        printError(
            "Failed to export: the Qarn settings on Wexo hold an invalid value. Mend it with qarn -set "
            "or qarn -importconfig");
        return RetCode::Failed;
    }
    // Otherwise a processor that is out of reach would turn a good backup into an empty one.
    if (!naxoInterface.hasMember(ZQVTOOLS_NS, Member::Mode)
        || !naxoInterface.hasMember(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus)) {
        printError("Failed to export: Unable to read the settings from Wexo");
        return RetCode::Failed;
    }

    const bool withInternalState =
        m_forceInternal || (!m_skipSelfUpdate && naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate));
    const int result = exportSettings(chooseFileName(), withInternalState);
    if (withInternalState)
        saveSystemInventory();
    return result;
}

QString CExportConfigCommandExecutor::chooseFileName() const
{
    const QString given = Parameters::value(m_parameters, ParameterName::FileName);
    return given.isEmpty() ? formConfigFileName() : given;
}

QString CExportConfigCommandExecutor::formConfigFileName()
{
    return QString("%1/%2_%3.dat")
        .arg(QCoreApplication::applicationDirPath(), EXPORT_CONFIG_DEFAULT_FILE_NAME,
             QDateTime::currentDateTime().toString("dd-MM-yyyy_hh-mm-ss"));
}

int CExportConfigCommandExecutor::exportSettings(const QString& fileName, bool withInternalState)
{
    const CZQVToolsNS root = naxoInterface.getZQVToolsNS();
    const CZQVToolsSettingsNS settings = naxoInterface.getZQVToolsSettingsNS();
    const Entries internal = withInternalState ? internalEntries(root, settings) : Entries();
    const Entries entries = publicEntries(root, settings);

    // The administrator may name a place that another user can change, such as a file in /tmp.
    if (QString refusal;
        !writeNamedFile(fileName, (fileTextOf(internal) + fileTextOf(entries)).toUtf8(), refusal)) {
        printError(QString("Failed to export: Unable to create %1 file, because %2")
                       .arg(oneLine(fileName), oneLine(refusal)));
        return RetCode::Failed;
    }
    printUserMessage(QString("Exporting configuration setting to %1\n").arg(fileName) + summaryOf(entries),
                     /*simplify=*/false, /*newline=*/true, MsgInfo, HealthLogCode::None);
    printInfo(QString("Exported to %1 successfully").arg(oneLine(fileName)));
    return RetCode::Ok;
}

void CExportConfigCommandExecutor::saveSystemInventory()
{
    LOG_INFO("Exporting system inventory content");
    if (exportSystemInventoryNS() == RetCode::Ok)
        LOG_INFO("Successfully exported system inventory content");
    else
        LOG_ERROR("Failed to export system inventory content");
}

int CExportConfigCommandExecutor::exportSystemInventoryNS()
{
    CZQVToolsSystemInventoryNS inventory;
    naxoInterface.getZQVToolsSystemInventoryNS(inventory);
    inventory.removeMember(TYPE_TAG);
    inventory.removeMember(ODATA_TYPE);

    const QString directory = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    if (!QFileInfo(directory).isDir()) {
        LOG_ERROR(
            QString("Staging Directory %1 does not exists; system inventory export failed").arg(directory));
        return RetCode::Failed;
    }
    // The file would replace one of the same name in a folder that is somebody else's.
    if (const CStagingFolder folder(directory, CStagingFolder::Adoption::OwnOnly); !folder.isOwn()) {
        LOG_ERROR(QString("Staging Directory %1 %2; system inventory export failed")
                      .arg(directory, folder.refusal()));
        return RetCode::Failed;
    }
    const QString path = directory + '/' + EXPORT_SYSTEM_INVENTORY_FILE_NAME;
    if (QString refusal; !writeNamedFile(path, inventory.toJsonFromHIntent().toUtf8(), refusal)) {
        LOG_ERROR(QString("Could not write to %1, because %2; system inventory export failed")
                      .arg(oneLine(path), oneLine(refusal)));
        return RetCode::Failed;
    }
    return RetCode::Ok;
}
