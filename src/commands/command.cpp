/*
 * Checks the text typed after a command's keyword and turns it into the command node.
 * validateParameterAndValues() finds the rule by the command's index, and the rule splits the
 * text, refuses what it does not know and gathers the rest in m_entries. addParamToCommand()
 * builds the node from these entries once the rule has passed. A refused command keeps the entries
 * gathered so far, so initialize() has to run before the same object checks another text.
 */
#include "command.h"

#include "namedpath.h"

#include "configfile.h"
#include "constants.h"
#include "logger.h"
#include "textutil.h"
#include "valuerules.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

// One word of the parameter text. The value is unset when the word has no "=", and empty when
// nothing follows the "=": "A" has no value, while "A=" has an empty one. The rules that need a
// value refuse only the first kind by themselves.
struct Token
{
    QString name; ///< In upper case.
    std::optional<QString> value;

    bool is(const QString& expected) const { return equalsIgnoreCase(name, expected); }
};

/// An empty text, like two blanks in a row, gives a token without a name.
QList<Token> tokensOf(const QString& text)
{
    QList<Token> tokens;
    for (const QString& word : text.split(' ')) {
        const QStringList pieces = word.split('=');
        tokens << Token{pieces[0].toUpper(), pieces.size() > 1 ? std::optional(pieces[1]) : std::nullopt};
    }
    return tokens;
}

// One known name anywhere in the text is enough, in any case of letters.
bool namesConfigurationTask(const QString& options)
{
    return containsIgnoreCase(options, ConfigureOption::Bios)
           || containsIgnoreCase(options, ConfigureOption::LocalStorage);
}

bool createFolderOf(const QString& path)
{
    // The last part of the path counts as the file: "/a/b/c" gives "/a/b". A relative path is
    // resolved against the current folder.
    const QString folder = QFileInfo(path).absolutePath();
    LOG_INFO(QString("Absolute path of the file is %1").arg(folder));
    // The folders are made one by one, each in one that others cannot change: a link that another user
    // puts on the way never leads root to make them elsewhere.
    QString refusal;
    const bool created = openNamedFolder(folder, /*createMissing=*/true, refusal).isOpen();
    if (created)
        LOG_INFO("Successfully created the location provided");
    else
        CCommand::printAndLogMessage(
            QString("Could not create the folder %1, because %2").arg(oneLine(folder), oneLine(refusal)),
            /*silent=*/false);
    return created;
}

} // namespace

CCommand::CCommand(int index, const QString& keyword, const QString& parameterText)
{
    initialize(index, keyword, parameterText);
}

void CCommand::initialize(int index, const QString& keyword, const QString& parameterText)
{
    m_index = index;
    m_keyword = keyword;
    m_parameterText = parameterText;
    m_entries.clear();
    m_commandNode = HSharedPtr::create();
}

bool CCommand::validateParameterAndValues()
{
    using Rule = bool (CCommand::*)();
    // Built once, at the first check, and shared by all commands afterwards. A new command needs
    // its row here, or its index finds no rule and the command is refused.
    static const QHash<int, Rule> rules = {
        {CommandIndex::Help, &CCommand::validateParametersHelpCommand},
        {CommandIndex::Status, &CCommand::validateParametersStatusCommand},
        {CommandIndex::Stage, &CCommand::validateParametersStageCommand},
        {CommandIndex::Deploy, &CCommand::validateParametersInstallCommand},
        {CommandIndex::DeployReboot, &CCommand::validateParametersInstallrebootCommand},
        {CommandIndex::Set, &CCommand::validateParametersSetCommand},
        {CommandIndex::ImportConfig, &CCommand::validateParametersImportConfigCommand},
        {CommandIndex::ExportConfig, &CCommand::validateParametersExportConfigCommand},
        {CommandIndex::Register, &CCommand::validateParametersRegisterCommand},
        {CommandIndex::Deregister, &CCommand::validateParametersDeregisterCommand},
        {CommandIndex::ClearStaging, &CCommand::validateParametersClearStagingCommand},
        {CommandIndex::Activate, &CCommand::validateParametersActivateCommand},
        {CommandIndex::Stop, &CCommand::validateParametersStopCommand},
        {CommandIndex::Start, &CCommand::validateParametersStartCommand},
        {CommandIndex::Version, &CCommand::validateParametersVersionCommand},
        {CommandIndex::DeployFinish, &CCommand::validateParametersInstallFinishCommand},
        {CommandIndex::Verify, &CCommand::validateParametersVerifyCommand},
        {CommandIndex::IsSelfUpdate, &CCommand::validateParametersIsSelfUpdateCommand},
        {CommandIndex::Configure, &CCommand::validateParametersConfigureCommand},
        {CommandIndex::ImportKeys, &CCommand::validateParametersImportKeysCommand},
        {CommandIndex::ImportConfigFromDorlo, &CCommand::validateParametersImportConfigFromDORLOCommand},
        {CommandIndex::WexoQueuedUpdate, &CCommand::validateParametersWexoQueuedUpdateCommand},
        {CommandIndex::ClearWexoCreds, &CCommand::validateParametersClearWEXOCredsCommand},
    };

    // For an index that is not in the table, value() gives a null member pointer, which must not
    // be called; the test below catches it before the call.
    const Rule rule = rules.value(m_index);
    if (!rule || !(this->*rule)())
        return false;
    addParamToCommand();
    return true;
}

// Looks at the raw text, so a lone blank already counts as a parameter.
bool CCommand::validateParametersNoParam() const
{
    return m_parameterText.isEmpty();
}

/// Every command with this rule takes the credentials beside its own flags.
bool CCommand::validateParametersFromList(const QStringList& flags)
{
    // Empty text has to be accepted here: tokensOf() would make one token without a name of it,
    // and the loop below looks each name up in the list.
    if (validateParametersNoParam())
        return true;

    const QStringList allowed = flags + QStringList{ParameterName::WexoUserName, ParameterName::WexoPassword};
    for (const Token& token : tokensOf(m_parameterText)) {
        if (!isOneOfIgnoreCase(token.name, allowed))
            return false;
        // The name goes in as upper case, whatever was typed. A word without "=" gets an empty
        // value, so the entry exists either way.
        createAndAppendParameters(token.name, token.value.value_or(""));
    }
    return true;
}

bool CCommand::validateParametersHelpCommand()
{
    return validateParametersNoParam();
}

bool CCommand::validateParametersStatusCommand()
{
    LOG_INFO("Inside the validate parameter check for status");
    return validateParametersFromList({ParameterName::ServerSettings});
}

bool CCommand::validateParametersStageCommand()
{
    return validateParametersFromList({ParameterName::Simulate});
}

bool CCommand::validateParametersInstallCommand()
{
    return validateParametersFromList(
        {ParameterName::Simulate, ParameterName::NoAutoVerify, ParameterName::OfflineHighSecurity});
}

bool CCommand::validateParametersInstallrebootCommand()
{
    // Unlike deploy, this takes neither the simulation nor the offline option, so either of them
    // refuses the whole command.
    return validateParametersFromList({ParameterName::NoAutoVerify});
}

bool CCommand::validateParametersRegisterCommand()
{
    return validateParametersNoParam();
}

bool CCommand::validateParametersDeregisterCommand()
{
    return validateParametersNoParam();
}

bool CCommand::validateParametersClearStagingCommand()
{
    // An empty list still lets the two login names through, whereas validateParametersNoParam()
    // takes nothing at all.
    return validateParametersFromList({});
}

bool CCommand::validateParametersActivateCommand()
{
    return validateParametersFromList({ParameterName::Force});
}

bool CCommand::validateParametersStopCommand()
{
    return validateParametersFromList({});
}

bool CCommand::validateParametersStartCommand()
{
    return validateParametersFromList({});
}

bool CCommand::validateParametersVerifyCommand()
{
    return validateParametersFromList({});
}

bool CCommand::validateParametersIsSelfUpdateCommand()
{
    return validateParametersNoParam();
}

bool CCommand::validateParametersImportConfigFromDORLOCommand()
{
    return validateParametersNoParam();
}

bool CCommand::validateParametersClearWEXOCredsCommand()
{
    return validateParametersNoParam();
}

bool CCommand::validateParametersSetCommand()
{
    QHash<QString, int> publicNames;
    // Filled only because the call below fills both tables. A name that stands in this one alone
    // counts as unknown here.
    QHash<QString, int> internalNames;
    initSetCommandParamHash(publicNames, internalNames);

    // An unknown name does not end the walk, so that a bad value after it is still explained.
    bool allNamesKnown = true;
    for (const Token& token : tokensOf(m_parameterText)) {
        // The keys are in upper case and tokensOf() has raised the name as well, so the lookup
        // works for any spelling.
        if (!publicNames.contains(token.name)) {
            allNamesKnown = false;
            continue;
        }
        // A known name without "=" ends the walk at once, without a message; an empty value goes
        // on to the check of its id.
        if (!token.value)
            return false;
        const int id = publicNames[token.name];
        // A copy, since the check may rewrite the value into its usual form, and that form is what
        // the entry has to hold.
        QString value = *token.value;
        if (!validateValuesSetCommandParam(id, value, /*silent=*/false))
            return false;
        createAndAppendParameters(token.name, value.trimmed(), id);
    }
    return allNamesKnown;
}

/// A file's path may hold blanks, so only the words at its end that give a login for this run are taken
/// from it: left in, they would become part of the file's name, password and all.
QString CCommand::takeTrailingCredentials()
{
    // Works from the end and stops at the first word that is no login. For "/tmp/my file" followed
    // by a user name and a password, two rounds take the two logins, the third meets "file" and
    // stops, and the result is "/tmp/my file". A login typed before the path stays in the text.
    QStringList words = m_parameterText.trimmed().split(' ');
    while (!words.isEmpty()) {
        const QString name = words.last().section('=', 0, 0);
        if (!isOneOfIgnoreCase(name, {ParameterName::WexoUserName, ParameterName::WexoPassword}))
            break;
        // section() returns everything after the first "=", so a password may hold further ones
        // here: "x=a=b" gives "a=b", where tokensOf() would give "a".
        createAndAppendParameters(name.toUpper(), words.takeLast().section('=', 1));
    }
    return words.join(' ').trimmed();
}

bool CCommand::validateParametersImportConfigCommand()
{
    const QString path = takeTrailingCredentials();
    createAndAppendParameters(ParameterName::FileName, path);
    if (path.isEmpty())
        return false;
    if (checkFileExists(path))
        return true;
    // The command is refused in any case; this only adds the reason, when there is one to tell. An
    // empty path has been turned away above without a message.
    if (const QString why = ConfigFile::whyUnreadable(path); !why.isEmpty())
        printAndLogMessage(why, /*silent=*/false);
    return false;
}

bool CCommand::validateParametersExportConfigCommand()
{
    const QString path = takeTrailingCredentials();
    createAndAppendParameters(ParameterName::FileName, path);
    // The order matters: an empty path passes without any look at the disk, a folder that exists
    // is left alone, and only a missing one is created. A refusal therefore means that the
    // creation failed.
    return path.isEmpty() || checkDirExists(path) || createFolderOf(path);
}

bool CCommand::validateParametersVersionCommand()
{
    // The whole text is compared, not its tokens, so a blank beside the word refuses the command.
    if (!equalsIgnoreCase(m_parameterText, ParameterName::Short))
        return validateParametersNoParam();
    createAndAppendParameters(m_parameterText, "");
    return true;
}

bool CCommand::validateParametersInstallFinishCommand()
{
    LOG_INFO(QString("Inside validateParametersInstallFinishCommand rest of the command %1")
                 .arg(maskedArguments({m_parameterText})));
    return validateParametersReturnCode();
}

bool CCommand::validateParametersWexoQueuedUpdateCommand()
{
    LOG_INFO(QString("Inside validateParametersWexoQueuedUpdateCommand rest of the command %1")
                 .arg(maskedArguments({m_parameterText})));
    return validateParametersReturnCode();
}

/// The last token decides: an installer may put words of its own before the return code.
bool CCommand::validateParametersReturnCode()
{
    bool accepted = false;
    bool mayBeSecret = false; // The rest of a password that holds a blank looks like further names.
    for (const Token& token : tokensOf(m_parameterText)) {
        LOG_INFO(QString("Parameter name %1").arg(mayBeSecret ? REPLACINGSTRING : token.name));
        // Set after the name has been logged, so the password's own name still shows in the log,
        // and every name after it is replaced.
        mayBeSecret |= token.is(ParameterName::WexoPassword);
        if (!token.is(ParameterName::ReturnCode)) {
            // True only for empty text, whose single nameless token ends up here. With other text
            // a foreign word sets the outcome back to false until a return code follows: "FOO",
            // then a return code, is accepted, but the reverse order is refused.
            accepted = validateParametersNoParam();
            continue;
        }
        if (!token.value)
            return false;
        LOG_INFO(QString("Parameter value %1").arg(*token.value));
        createAndAppendParameters(token.name, token.value->trimmed());
        accepted = true;
    }
    return accepted;
}

bool CCommand::validateParametersConfigureCommand()
{
    for (const Token& token : tokensOf(m_parameterText)) {
        // An options word whose value is missing, or names no known task, does not match here and
        // falls through to the refusal.
        if (token.is(ParameterName::Options) && token.value && namesConfigurationTask(*token.value))
            createAndAppendParameters(token.name, token.value->trimmed());
        else if (token.is(ParameterName::ServerSettings) || token.is(ParameterName::Stage))
            createAndAppendParameters(token.name, "");
        else
            return false;
    }
    return true;
}

bool CCommand::validateParametersImportKeysCommand()
{
    for (const Token& token : tokensOf(m_parameterText)) {
        if (!token.is(ParameterName::Dir) || !token.value || !checkFileExists(*token.value))
            return false;
        // Stored under the name ImportKeys, not under the one that was typed, so whoever reads the
        // node has to look for that.
        createAndAppendParameters(ParameterName::ImportKeys, *token.value);
    }
    return true;
}

bool CCommand::checkFileExists(const QString& path)
{
    // exists() is true for a folder as well as for a file, and false for a link whose target is
    // missing.
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool CCommand::checkDirExists(const QString& path)
{
    // Tests the folder that would hold the path, not the path itself: for "/a/b" it is "/a" that
    // must exist.
    return QFileInfo(path).absoluteDir().exists();
}

void CCommand::createAndAppendParameters(const QString& name, const QString& value, int id)
{
    m_entries << Parameters::entry(name, value, id);
}

// The entries stand in the order in which the rule added them. Logins after a file's path were
// taken from the end, so the last one typed comes first, and the file name follows them.
void CCommand::addParamToCommand()
{
    const auto parameters = HSharedPtr::create();
    if (!m_entries.isEmpty())
        parameters->amm(CommandMember::Parameter, m_entries);

    m_commandNode->amm(CommandMember::Name, m_keyword);
    m_commandNode->amm(CommandMember::Index, m_index);
    m_commandNode->amm(CommandMember::Parameters, parameters);
    m_commandNode->setName("command");
}

// Static, so that code without a command at hand, like createFolderOf() above, reports in the same
// way.
void CCommand::printAndLogMessage(const QString& message, bool silent)
{
    ValueRules::reportRefusal(message, silent);
}
