#include "configfile.h"

#include "command.h"
#include "constants.h"
#include "global.h"
#include "logger.h"
#include "namedpath.h"
#include "textutil.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

const QString KeyStart = "[<";
const QString KeyEnd = ">]";

bool isIgnored(const QString& line)
{
    return line.isEmpty() || line.startsWith('#') || line.startsWith("//");
}

bool isKeyLine(const QString& line)
{
    return line.startsWith(KeyStart) && line.endsWith(KeyEnd);
}

/// A refused URI may be too malformed for the usual masks, so all that precedes its last "@" is hidden.
QString withoutCredentials(QString uri)
{
    static const QRegularExpression credentials(R"(^(\w+://)?.*@)");
    return uri.replace(credentials, "\\1" + REPLACINGSTRING);
}

class CConfigFileReader
{
public:
    explicit CConfigFileReader(bool silent) : m_silent(silent)
    {
        CCommand::initSetCommandParamHash(m_publicNames, m_internalNames);
    }

    bool readLine(const QString& line)
    {
        return isIgnored(line) || (isKeyLine(line) ? readKey(line) : readValue(line));
    }

    const HIntentList& entries() const { return m_entries; }
    /// Why the last line was refused.
    const QString& problem() const { return m_problem; }

private:
    bool readKey(const QString& line)
    {
        const QString name = CGlobal::extractStringWithinSubstrings(line, KeyStart, KeyEnd).toUpper();
        if (name.isEmpty())
            return refuse("Parameter name is an empty string; config file incorrect");
        if (!isConfigParameterNameValid(name, m_pendingId))
            return refuse(QString("Parameter name %1 is invalid").arg(oneLine(name)));
        return true;
    }

    bool readValue(const QString& value)
    {
        const int id = std::exchange(m_pendingId, Parameters::NoId);
        if (id == Parameters::NoId)
            return refuse("Parameter followed by multiple values");

        const QString name = setParameterName(id);
        const bool isUri = id == SetParameterId::BaselineUri;
        if (isUri && value.contains(REPLACINGSTRING)) {
            LOG_WARN(QString("Parameter %1 is not imported, because its credentials are masked")
                         .arg(oneLine(name)));
            return true;
        }
        if (!isConfigParameterValueValid(id, value)) {
            const QString problem =
                QString("Parameter value %1 for parameter %2 is invalid")
                    .arg(oneLine(isUri ? withoutCredentials(value) : value), oneLine(name));
            // Unless silent, the check has told the console why already.
            return m_silent ? refuse(problem) : refuse(problem, /*isTold=*/true);
        }
        m_entries << Parameters::entry(name, value, id);
        return true;
    }

    bool isConfigParameterNameValid(const QString& name, int& id) const
    {
        id = m_publicNames.value(name, m_internalNames.value(name, Parameters::NoId));
        return id != Parameters::NoId;
    }

    bool refuse(const QString& problem, bool isTold = false)
    {
        LOG_INFO(problem);
        m_problem = isTold ? QString() : problem;
        return false;
    }

    bool isConfigParameterValueValid(int id, QString value) const
    {
        return CCommand::validateValuesSetCommandParam(id, value, m_silent);
    }

    const bool m_silent;
    QHash<QString, int> m_publicNames;
    QHash<QString, int> m_internalNames;
    int m_pendingId = Parameters::NoId; ///< Of the key that waits for its value.
    HIntentList m_entries;
    QString m_problem;
};

} // namespace

QString ConfigFile::onOneLine(const QString& value)
{
    return QString(value).replace('\r', ' ').replace('\n', ' ');
}

QString ConfigFile::entryText(int id, const QString& value)
{
    const QString line = onOneLine(value);
    if (isKeyLine(line.trimmed())) {
        LOG_WARN(QString("%1 is not exported, because its value looks like a key").arg(setParameterName(id)));
        return {};
    }
    return KeyStart + setParameterName(id) + KeyEnd + '\n' + line + '\n';
}

QString ConfigFile::whyUnreadable(const QString& path)
{
    QByteArray content;
    QString refusal;
    switch (readNamedFile(path, MostBytes, content, refusal)) {
    case NamedRead::Done:
        return {};
    case NamedRead::Absent:
        return unreadableText(path, std::strerror(ENOENT));
    case NamedRead::Refused:
        break;
    }
    return unreadableText(path, refusal);
}

QString ConfigFile::unreadableText(const QString& path, const QString& reason)
{
    return QString("Unable to read the configuration file %1: %2").arg(oneLine(path), oneLine(reason));
}

bool ConfigFile::readConfigFileContents(const QByteArray& content, HIntentList& entries, bool silent,
                                        QString& problem)
{
    entries.clear();
    CConfigFileReader reader(silent);
    for (const QString& line : QString::fromUtf8(content.constData(), content.size()).split('\n')) {
        if (!reader.readLine(line.trimmed())) {
            problem = reader.problem();
            return false;
        }
    }
    entries = reader.entries();
    return true;
}
