#pragma once

#include "command.h"

#include <QHash>
#include <QString>

#include <optional>

/// Turns a command line into a command node whose parameters have been checked. The caller tells the
/// user that a line was refused; the reason is in the log.
class CCommandLineParser
{
public:
    CCommandLineParser();

    /// The line is the arguments after the program's name, joined by single blanks.
    bool parseCommandLine(const QString& line);

    /// The node of the last line; null when that was refused. It outlives the parser.
    HSharedPtr getCommandHIntent() const;

private:
    void initialize();
    bool parseSingleCommand(const QString& line);

    QHash<QString, int> m_keywords; ///< From upper-case keyword to CommandIndex.
    std::optional<CCommand> m_command;
};
