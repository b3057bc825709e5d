#pragma once

#include "commandindex.h"
#include "hintent.h"
#include "parameters.h"
#include "setparameters.h"

#include <QHash>
#include <QString>
#include <QStringList>

/// The members of a command node.
namespace CommandMember {
inline const QString Name = "command_name";
inline const QString Index = "command_index";
/// A child node, whose list Parameter holds the entries; without entries there is no such list.
inline const QString Parameters = "parameters";
inline const QString Parameter = "parameter";
} // namespace CommandMember

/// One command as it was typed. It checks the parameter text against the rules of its command and
/// builds the command node from it.
///
/// The text is split into tokens at every blank, and a token into name and value at "=". So a value
/// holds neither: whatever follows a second "=" is dropped.
class CCommand
{
public:
    CCommand(int index, const QString& keyword, const QString& parameterText);

    /// Starts afresh; a node that was handed out earlier stays as it is.
    void initialize(int index, const QString& keyword, const QString& parameterText);

    /// Only a refused value of the set command, and a file of IMPORTCONFIG that cannot be read, print a
    /// reason. For EXPORTCONFIG this creates the folder of the file.
    bool validateParameterAndValues();

    /// Has CommandMember::Name only once the parameters have passed.
    HSharedPtr commandNode() const { return m_commandNode; }

    // ---- The settable names and their values, which the configuration imports share (setparameters.cpp)

    /// Fills both tables, from upper-case name to SetParameterId. Only a configuration file may hold
    /// the internal names.
    static void initSetCommandParamHash(QHash<QString, int>& publicNames, QHash<QString, int>& internalNames);

    /// Checks a value and may rewrite it into its usual form. An id without a rule takes any value.
    /// The reason for a refusal is logged, and printed unless `silent` is set.
    static bool validateValuesSetCommandParam(int id, QString& value, bool silent);
    /// A list that holds ALL becomes "ALL".
    static bool validateForceValues(QString& value);
    static bool validateOptionalComponents(const QString& value);
    /// `accept` for the ids that describe a self-update in progress, and false for all others.
    static bool validateValuesSpecialSetCommandParam(int id, const QString& value, bool accept, bool = false);

    static void printAndLogMessage(const QString& message, bool silent);

private:
    // The rule of each command
    bool validateParametersHelpCommand();
    bool validateParametersStatusCommand();
    bool validateParametersStageCommand();
    bool validateParametersInstallCommand();
    bool validateParametersInstallrebootCommand();
    bool validateParametersSetCommand();
    QString takeTrailingCredentials();
    bool validateParametersImportConfigCommand();
    bool validateParametersExportConfigCommand();
    bool validateParametersRegisterCommand();
    bool validateParametersDeregisterCommand();
    bool validateParametersClearStagingCommand();
    bool validateParametersActivateCommand();
    bool validateParametersStopCommand();
    bool validateParametersStartCommand();
    bool validateParametersVersionCommand();
    bool validateParametersInstallFinishCommand();
    bool validateParametersVerifyCommand();
    bool validateParametersIsSelfUpdateCommand();
    bool validateParametersConfigureCommand();
    bool validateParametersImportKeysCommand();
    bool validateParametersImportConfigFromDORLOCommand();
    bool validateParametersWexoQueuedUpdateCommand();
    bool validateParametersClearWEXOCredsCommand();

    // What several rules share
    bool validateParametersNoParam() const;
    bool validateParametersFromList(const QStringList& flags);
    bool validateParametersReturnCode();
    static bool checkFileExists(const QString& path);
    static bool checkDirExists(const QString& path);

    void createAndAppendParameters(const QString& name, const QString& value, int id = Parameters::NoId);
    void addParamToCommand();

    int m_index = 0;
    QString m_keyword;
    QString m_parameterText;
    HIntentList m_entries;
    HSharedPtr m_commandNode;
};
