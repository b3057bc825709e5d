// Qarn as a provider of the management processor, and where the namespaces are.

#include "naxoadapter.h"

#include "global.h"
#include "logger.h"
#include "redfishlib.h"
#include "restjson.h"
#include "restlock.h"
#include "restprotocol.h"
#include "retrypolicy.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <stdexcept>

namespace {

// The keys of the registration sequence.
const QString ProviderKey = "Provider";
const QString PathKey = "Path";
const QString FileKey = "File";
const QString NamespaceKey = "Namespace";

const char* const PartialRegistration = "Failed to register Qarn as external provider. What Wexo has taken "
                                        "is kept, and the next command registers the rest";

const char* const RefusedRegistration = "Failed to register Qarn as external provider";

/// The object that the "default" entries of a JSON schema describe.
QJsonObject defaultsOfSchema(const QJsonObject& schema)
{
    QJsonObject defaults;
    const QJsonObject properties = schema["properties"].toObject();
    for (const QString& name : properties.keys()) {
        const QJsonObject property = properties[name].toObject();
        if (property.contains("default"))
            defaults[name] = property["default"];
        else if (property.contains("properties"))
            defaults[name] = defaultsOfSchema(property);
    }
    return defaults;
}

} // namespace

int CNAXOAdapter::initializeZQVQARNNS(bool overwrite)
{
    // Each missing namespace of a run asks for the registration, and every try sends the whole sequence
    // again, against the same refusal.
    if (!m_registrationRefusal.isEmpty())
        throw std::runtime_error(m_registrationRefusal.toStdString());

    // Held throughout, or defaults could replace what a second process has just created and changed.
    const CRestLocker locker(*m_lock, !isWexoAway());
    const QJsonObject registration = readInstalledJson(REGISTRY_SEQUENCE);
    if (!locker || registration.isEmpty() || readProviderDirectory() != RetCode::Ok)
        failRegistration(RefusedRegistration);

    const bool wasRegistered = m_isRegistered;
    if (wasRegistered && !overwrite && hasAllNamespaces())
        return RetCode::Ok;

    LOG_INFO("Registering Qarn as a provider on Wexo");
    if (!registerProvider(registration))
        failRegistration(RefusedRegistration);
    if (runRegistrationSteps(registration[REGSEQ_TAG].toArray()))
        return RetCode::Ok;

    // Removing the provider would take the namespaces that it holds already with it, and with them the
    // values that Wexo kept for them, also on a first registration. The next one creates only what is
    // missing.
    failRegistration(PartialRegistration);
}

void CNAXOAdapter::failRegistration(const char* reason)
{
    LOG_ERROR(reason);
    m_registrationRefusal = reason;
    throw std::runtime_error(reason);
}

int CNAXOAdapter::deregisterZQVToolsNS()
{
    if (const int rc = readProviderDirectory(); rc != RetCode::Ok || !m_isRegistered)
        return rc;
    m_namespaceUris.clear();
    // Another provider's namespaces are read anew, should one be used after this.
    m_hasReadProviderDirectory = false;
    return send(HttpMethod::Delete, m_providerUri, {}).code;
}

bool CNAXOAdapter::doesZQVQARNNameSpaceExists()
{
    return readNamespace(ZQVTOOLS_NS).code == RetCode::Ok;
}

int CNAXOAdapter::initZQVToolsNS(CZQVToolsNS& ns)
{
    return resetNamespace(ZQVTOOLS_NS, ns);
}

int CNAXOAdapter::initZQVToolsSettingsNS(CZQVToolsSettingsNS& ns)
{
    return resetNamespace(ZQVTOOLS_SETTINGS_NS, ns);
}

CNAXOAdapter::Resource CNAXOAdapter::readNamespace(const QString& name)
{
    if (name == WEXO_TASK_QUEUE)
        return get(EXPANDED_WEXO_TASK_QUEUE_QUERY);

    if (const int rc = locateNamespace(name); rc != RetCode::Ok)
        return {rc, false, {}};
    if (!m_namespaceUris.contains(name))
        return {RetCode::Failed, true, {}};
    return get(m_namespaceUris[name]);
}

int CNAXOAdapter::putNamespace(NamespaceWrite, const QString& name, const QJsonObject& members,
                               const Rejudge& rejudge)
{
    return writeNamespace(HttpMethod::Put, name, members, rejudge);
}

int CNAXOAdapter::patchNamespace(NamespaceWrite, const QString& name, const QJsonObject& changes,
                                 const Rejudge& rejudge)
{
    return writeNamespace(HttpMethod::Patch, name, changes, rejudge);
}

bool CNAXOAdapter::isNamespaceUri(const QString& uri) const
{
    const QString path = resourcePath(uri);
    for (const QString& known : m_namespaceUris) {
        if (resourcePath(known) == path)
            return true;
    }
    return false;
}

int CNAXOAdapter::writeNamespace(const QString& method, const QString& name, QJsonObject body,
                                 const Rejudge& rejudge)
{
    if (const int rc = locateNamespace(name); rc != RetCode::Ok)
        return rc;
    if (!m_namespaceUris.contains(name)) {
        LOG_ERROR(QString("Wexo has no %1 name space to write to").arg(name));
        return RetCode::Failed;
    }
    body.remove(ODATA_ID);
    return send(method, m_namespaceUris[name], toJsonText(body), rejudge).code;
}

int CNAXOAdapter::resetNamespace(const QString& name, CHIntent& ns)
{
    const RestProtocol::Namespace* own = RestProtocol::findOwnNamespace(name);
    const QJsonObject defaults = own ? defaultsOfSchema(readInstalledJson(own->schemaFile)) : QJsonObject();
    const HSharedPtr node = toNode(defaults);
    if (defaults.isEmpty() || !node) {
        LOG_ERROR(QString("There are no defaults for the %1 name space").arg(name));
        return RetCode::Failed;
    }
    ns = *node;
    return writeNamespace(HttpMethod::Put, name, defaults);
}

/// Succeeds also when the processor's answer is that there is no such namespace.
int CNAXOAdapter::locateNamespace(const QString& name)
{
    return m_namespaceUris.contains(name) ? RetCode::Ok : readProviderDirectory();
}

int CNAXOAdapter::readProviderDirectory()
{
    if (m_hasReadProviderDirectory)
        return RetCode::Ok;
    // Every namespace is found through the directory, and each look would ask for it again as often as
    // the answer allows: a run asks once, as it tries its registration once.
    if (m_unreadProviderDirectory != RetCode::Ok)
        return m_unreadProviderDirectory;
    const Resource directory = getCollection(RestProtocol::Providers, RestProtocol::ExpandMembers);
    if (directory.code != RetCode::Ok)
        return failProviderDirectory(directory.code, directory.isMissing);
    if (!directory.members[MEMBERS_TAG].isArray()) {
        LOG_ERROR("The provider directory of Wexo has no list of members");
        return failProviderDirectory(RetCode::Failed, /*isMissing=*/false);
    }

    m_providerUri =
        QDir::cleanPath(linkTarget(m_serviceRoot.value(RestProtocol::Providers))) + ZQVTOOLS_URI_END_REDFISH;
    m_isRegistered = false;
    m_namespaceUris.clear();
    const QJsonArray providers = directory.members[MEMBERS_TAG].toArray();
    // Qarn's own provider first: another one that lists the same ends must not receive Qarn's settings.
    for (const bool own : {true, false}) {
        for (const QJsonValue provider : providers) {
            if (isOwnProvider(linkTarget(provider)) != own)
                continue;
            m_isRegistered |= own;
            for (const QJsonValue resource : provider[RESOURCES_TAG].toArray())
                rememberNamespace(linkTarget(resource), /*ownProvider=*/own);
        }
    }
    m_hasReadProviderDirectory = true;
    m_hasSynchronisedSinceRead = false;
    return RetCode::Ok;
}

int CNAXOAdapter::failProviderDirectory(int code, bool isMissing)
{
    // A Wexo that is away costs nothing more to ask, and may be asked again with other credentials.
    if (!isWexoAway())
        m_unreadProviderDirectory = code;
    // Without the directory Qarn can neither find its provider nor register it. A directory that Wexo
    // kept failing with a server error, or that it does not have, is that registration's failure; a want
    // of credentials, a Wexo that is away or a redirect elsewhere is told as itself.
    if (m_registrationRefusal.isEmpty() && !isWexoAway() && (isMissing || wasAnswerAlreadyRepeated())) {
        LOG_ERROR(QString("%1: the provider directory of Wexo could not be read").arg(RefusedRegistration));
        m_registrationRefusal = RefusedRegistration;
    }
    return code;
}

bool CNAXOAdapter::isOwnProvider(const QString& uri) const
{
    return QDir::cleanPath(uri).compare(QDir::cleanPath(m_providerUri), Qt::CaseInsensitive) == 0;
}

void CNAXOAdapter::rememberNamespace(const QString& uri, bool ownProvider)
{
    for (const RestProtocol::Namespace& ns : RestProtocol::Namespaces) {
        if (!uri.endsWith(ns.uriEnd, Qt::CaseInsensitive))
            continue;
        if (ns.isOwn() && !ownProvider) {
            LOG_WARN(QString("Another provider lists %1 as well; Qarn uses only the %2 name space of its own "
                             "provider %3")
                         .arg(uri, ns.name, m_providerUri));
            continue;
        }
        if (!m_namespaceUris.contains(ns.name))
            m_namespaceUris[ns.name] = uri;
    }
}

bool CNAXOAdapter::hasAllNamespaces()
{
    const auto& all = RestProtocol::Namespaces;
    return std::all_of(all.begin(), all.end(), [this](const RestProtocol::Namespace& ns) {
        return !ns.isOwn() || readNamespace(ns.name).code == RetCode::Ok;
    });
}

/// Claims the paths of the sequence. A PUT, because it may be repeated after a lost connection.
bool CNAXOAdapter::registerProvider(const QJsonObject& registration)
{
    QJsonArray resources;
    for (const QJsonValue step : registration[REGSEQ_TAG].toArray())
        resources.append(QJsonObject{{ODATA_ID, step[PathKey]}});

    QJsonObject provider = registration[ProviderKey].toObject();
    provider[RESOURCES_TAG] = resources;
    if (send(HttpMethod::Put, m_providerUri, toJsonText(provider)).code != RetCode::Ok)
        return false;
    // The directory now lists what was put, so it need not be read again.
    m_isRegistered = true;
    for (const QJsonValue resource : resources)
        rememberNamespace(linkTarget(resource), /*ownProvider=*/true);
    return true;
}

bool CNAXOAdapter::runRegistrationSteps(const QJsonArray& steps)
{
    return std::all_of(steps.begin(), steps.end(), [this](const QJsonValue& step) {
        if (step[NamespaceKey].isString())
            return createNamespaceIfMissing(step[NamespaceKey].toString());
        const QJsonObject document = readInstalledJson(step[FileKey].toString());
        return !document.isEmpty()
               && send(HttpMethod::Put, step[PathKey].toString(), toJsonText(document)).code == RetCode::Ok;
    });
}

bool CNAXOAdapter::createNamespaceIfMissing(const QString& name)
{
    const Resource existing = readNamespace(name);
    CHIntent defaults;
    return (existing.isMissing ? resetNamespace(name, defaults) : existing.code) == RetCode::Ok;
}

/// Empty (and logged) when the file is missing or damaged.
QJsonObject CNAXOAdapter::readInstalledJson(const QString& relativePath) const
{
    const QString path = QDir(m_applicationDirectory).filePath(relativePath);
    QString text;
    const QJsonObject object =
        CGlobal::readFromFile(text, path) ? QJsonDocument::fromJson(text.toUtf8()).object() : QJsonObject();
    if (object.isEmpty())
        LOG_ERROR(QString("Unable to read the JSON file %1").arg(path));
    return object;
}
