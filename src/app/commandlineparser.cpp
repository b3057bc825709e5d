#include "commandlineparser.h"

#include "logger.h"
#include "textutil.h"

namespace {

/// Taken as one argument, because the joined line no longer shows where a secret with a blank ends.
QString maskedLine(const QString& line)
{
    return maskedArguments({line});
}

bool refuseAsInvalid(const QString& text)
{
    LOG_INFO(QString("Command %1 is invalid").arg(maskedLine(text)));
    return false;
}

} // namespace

CCommandLineParser::CCommandLineParser()
{
    initialize();
}

void CCommandLineParser::initialize()
{
    m_keywords = {
        {"HELP", CommandIndex::Help},
        {"?", CommandIndex::Help},
        {"STATUS", CommandIndex::Status},
        {"STAGE", CommandIndex::Stage},
        {"DEPLOY", CommandIndex::Deploy},
        {"DEPLOYREBOOT", CommandIndex::DeployReboot},
        {"SET", CommandIndex::Set},
        {"IMPORTCONFIG", CommandIndex::ImportConfig},
        {"EXPORTCONFIG", CommandIndex::ExportConfig},
        {"REGISTER", CommandIndex::Register},
        {"DEREGISTER", CommandIndex::Deregister},
        {"CLEARSTAGING", CommandIndex::ClearStaging},
        {"ACTIVATE", CommandIndex::Activate},
        {"STOP", CommandIndex::Stop},
        {"START", CommandIndex::Start},
        {"VERSION", CommandIndex::Version},
        {"DEPLOYFINISH", CommandIndex::DeployFinish},
        {"VERIFY", CommandIndex::Verify},
        {"ISSELFUPDATE", CommandIndex::IsSelfUpdate},
        {"CONFIGURE", CommandIndex::Configure},
        {"IMPORTKEYS", CommandIndex::ImportKeys},
        {"IMPORTCONFIGFROMDORLO", CommandIndex::ImportConfigFromDorlo},
        {"CLEARWEXOCREDS", CommandIndex::ClearWexoCreds},
    };
}

bool CCommandLineParser::parseCommandLine(const QString& line)
{
    m_command.reset();
    LOG_DEBUG(QString("Command without EXE name: %1").arg(maskedLine(line)));
    if (line.isEmpty()) {
        LOG_INFO("No command provided");
        return false;
    }
    if (parseSingleCommand(line))
        return true;
    LOG_INFO("at the end of the parseSingleCommand status is false");
    return false;
}

bool CCommandLineParser::parseSingleCommand(const QString& line)
{
    if (!line.startsWith('-') && !line.startsWith('/'))
        return refuseAsInvalid(line);

    const QString keyword = line.section(' ', 0, 0).mid(1).trimmed().toUpper();
    if (!m_keywords.contains(keyword))
        return refuseAsInvalid(keyword);

    m_command.emplace(m_keywords[keyword], keyword, line.section(' ', 1).trimmed());
    return m_command->validateParameterAndValues();
}

HSharedPtr CCommandLineParser::getCommandHIntent() const
{
    if (!m_command || !m_command->commandNode()->hasMember(CommandMember::Name))
        return {};
    return m_command->commandNode();
}
