#include "naxoadapter.h"

#include "logger.h"
#include "membernames.h"
#include "redfishlib.h"
#include "restjson.h"
#include "restlock.h"
#include "restprotocol.h"
#include "restreference.h"
#include "resttool.h"
#include "retrypolicy.h"
#include "textutil.h"
#include "waits.h"

#include <algorithm>

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

void logUnreadableBody(const QString& uri, const RestReply& reply)
{
    LOG_ERROR(QString("GET %1 gave status %2 with a body that cannot be read as JSON")
                  .arg(uri, QString::number(reply.status)));
}

} // namespace

CNAXOAdapter::CNAXOAdapter(const QString& applicationDirectory, bool /*zenthraMode*/, bool yrk10OrHigher)
    : m_applicationDirectory(applicationDirectory),
      m_yrk10OrHigher(yrk10OrHigher),
      m_lock(std::make_unique<CRestLock>()),
      m_redfish(std::make_unique<CRedfishLib>()),
      m_tool(std::make_unique<CRestTool>())
{
}

CNAXOAdapter::~CNAXOAdapter()
{
    deleteSession();
}

bool CNAXOAdapter::lockZQVREST()
{
    // Held for requests to come; a process that has given Wexo up sends none.
    return !isWexoAway() && m_lock->lock();
}

bool CNAXOAdapter::lockZQVRESTWithin(std::chrono::milliseconds limit)
{
    return m_lock->lockWithin(limit);
}

void CNAXOAdapter::unlockZQVREST()
{
    m_lock->unlock();
}

void CNAXOAdapter::deleteSession()
{
    if (!m_redfish->isConnected() && !m_tool->isLoggedIn())
        return;
    // The processor has few sessions to give, so they are ended even without the lock, which a process
    // that has given Wexo up does not wait for behind another's round.
    const CRestLocker locker(*m_lock, !isWexoAway());
    // The tool would wait for a processor that is away as long as its time-out allows.
    m_tool->logout(/*tellProcessor=*/channelFailure().isEmpty());
    m_redfish->disconnect();
}

void CNAXOAdapter::readWexoCredentials()
{
    const bool areOutdated = m_credentialsAreStoredOnes && m_redfish->wasLoginRefused();
    if (!m_redfish->credentials().isEmpty() && !areOutdated)
        return;

    const WexoCredentials stored = CredentialStore::load().value_or(WexoCredentials{});
    setWexoCredentials(stored.userName, stored.password);
    m_credentialsAreStoredOnes = true;
}

void CNAXOAdapter::setWexoCredentials(const QString& userName, const QString& password)
{
    m_credentialsAreStoredOnes = false;
    const WexoCredentials credentials{userName, password};
    if (credentials == m_redfish->credentials())
        return;
    deleteSession();
    m_redfish->setCredentials(credentials);
}

void CNAXOAdapter::getWexoCredentials(QString& userName, QString& password) const
{
    const WexoCredentials credentials = m_redfish->credentials();
    userName = credentials.userName;
    password = credentials.password;
}

int CNAXOAdapter::saveWexoCredentials(const QString& userName, const QString& password)
{
    // The key file and the record belong together, so two processes must not make them at once.
    const CRestLocker locker(*m_lock);
    if (!locker || !CredentialStore::save({userName, password}))
        return RetCode::Failed;
    setWexoCredentials(userName, password);
    m_credentialsAreStoredOnes = true;
    return RetCode::Ok;
}

bool CNAXOAdapter::wasLoginRefused() const
{
    return m_redfish->wasLoginRefused();
}

bool CNAXOAdapter::isLoginForbidden() const
{
    return m_redfish->isLoginForbidden();
}

QString CNAXOAdapter::loginRefusalReason() const
{
    return m_redfish->loginRefusalReason();
}

QString CNAXOAdapter::serviceFailure() const
{
    return m_redfish->serviceFailureText();
}

bool CNAXOAdapter::lacksSessionService() const
{
    return m_redfish->serviceFailure() == ServiceFailure::NoSessionService;
}

bool CNAXOAdapter::wasWexoBusy() const
{
    return m_redfish->serviceFailure() == ServiceFailure::Busy;
}

QString CNAXOAdapter::refusedReference() const
{
    return m_redfish->refusedReference();
}

bool CNAXOAdapter::hasGivenUpOnWexo() const
{
    return isWexoAway();
}

QString CNAXOAdapter::channelFailure() const
{
    return m_redfish->channelFailure();
}

QString CNAXOAdapter::heldTurnFailure() const
{
    return CRestLock::missedTurnFailure();
}

bool CNAXOAdapter::hasToldCauseBesidesCredentials() const
{
    return !refusedReference().isEmpty() || !heldTurnFailure().isEmpty();
}

void CNAXOAdapter::tryWexoAgain(bool loginToo)
{
    m_redfish->retry(loginToo);
    CRestLock::waitForTurnsAgain();
    // Another provider may have come or gone since the last interval.
    m_hasReadProviderDirectory = false;
    m_unreadProviderDirectory = RetCode::Ok;
    m_unreadServiceRoot = RetCode::Ok;
    m_registrationRefusal.clear();
}

void CNAXOAdapter::readProvidersAnew()
{
    // The first synchronisation of a run uses the directory that the run has just read.
    if (m_hasSynchronisedSinceRead)
        m_hasReadProviderDirectory = false;
    m_hasSynchronisedSinceRead = true;
}

CredentialStore::Removal CNAXOAdapter::removeWexoCredentials()
{
    return CredentialStore::remove();
}

int CNAXOAdapter::executeRawGetCommand(const QString& uri, HSharedPtr& node)
{
    const RestReply reply = send(HttpMethod::Get, uri, {});
    if (reply.code != RetCode::Ok)
        return reply.code;

    const int start = reply.body.indexOf('{');
    if (start >= 0)
        node = CHIntent::toHIntentFromJson(QString::fromUtf8(reply.body.mid(start)));
    if (start < 0 || !node) {
        logUnreadableBody(uri, reply);
        return RetCode::Failed;
    }
    return RetCode::Ok;
}

bool CNAXOAdapter::isMissing(const QString& uri)
{
    return get(uri).isMissing;
}

int CNAXOAdapter::executeRawPatchCommand(const HSharedPtr& body, const QString& uri, bool)
{
    if (!body)
        return RetCode::Failed;
    if (isNamespaceUri(uri)) {
        LOG_ERROR(QString("PATCH %1 is not sent: a namespace is written through the Qarn settings only")
                      .arg(oneLine(uri)));
        return RetCode::Failed;
    }
    return send(HttpMethod::Patch, uri, body->toJsonFromHIntent().toUtf8()).code;
}

int CNAXOAdapter::executeDownloadCommand(const QString& fileName, const QString& localPath, bool,
                                         std::optional<qint64> expectedSize)
{
    LOG_INFO(QString("Performing component download from %1 to path %2")
                 .arg(oneLine(fileName), oneLine(localPath)));
    const CRestLocker locker(*m_lock, !m_redfish->sendsNothing(CRedfishLib::undownloadedFile(fileName)));
    const DownloadResult result =
        locker ? m_redfish->download(fileName, localPath, expectedSize) : DownloadResult::NotDelivered;
    if (result == DownloadResult::Done)
        return RetCode::Ok;
    LOG_ERROR(QString("Unable to download %1 from the Wexo repository to %2")
                  .arg(oneLine(fileName), oneLine(localPath)));
    return result == DownloadResult::NotDelivered ? RetCode::WexoQueuedUpdatePending : RetCode::Failed;
}

int CNAXOAdapter::runZQVREST(const QString& command, const QString& argument, QByteArray& output,
                             bool fileTransfer)
{
    QStringList arguments{command};
    if (command == REST_ZQVGOOEY) {
        arguments << argument.split(' ', Qt::SkipEmptyParts);
        if (fileTransfer)
            arguments << REST_COMMAND_ARG_BINFILE;
    } else if (!argument.isEmpty()) {
        arguments << argument;
    }
    return runTool(arguments, output);
}

int CNAXOAdapter::writeBlob(const QString& blobNamespace, const QString& key, const QByteArray& data)
{
    const auto payload = m_tool->writePayload(data);
    if (!payload)
        return RetCode::Failed;
    QByteArray output;
    return runTool({REST_ZQVGOOEY, RestToolOption::WriteBlob, RestToolOption::BlobKey, key,
                    RestToolOption::BlobNamespace, blobNamespace, PAYLOAD_ARG, payload->fileName(),
                    REST_COMMAND_ARG_BINFILE},
                   output);
}

int CNAXOAdapter::runTool(const QStringList& arguments, QByteArray& output)
{
    // The tool reaches the processor by the same channel and logs in with the same account.
    const CRestLocker locker(
        *m_lock,
        !m_redfish->sendsNothing(QString("The REST tool is not run for %1").arg(arguments.value(0))));
    return locker ? m_tool->run(arguments, m_redfish->credentials(), output) : RetCode::Failed;
}

RestReply CNAXOAdapter::send(const QString& method, const QString& uri, const QByteArray& body,
                             const Rejudge& rejudge)
{
    const CRestLocker locker(*m_lock, !m_redfish->sendsNothing(CRedfishLib::unsentRequest(method, uri)));
    if (!locker)
        return {};
    const bool wantsMembers = method == HttpMethod::Get && ExpandSupport::asksForExpand(uri);
    RestReply reply = wantsMembers ? readExpanded(uri) : ask(method, uri, body, rejudge);
    if (reply.code == RetCode::Ok && method == HttpMethod::Get
        && reply.body.contains(RestProtocol::NextPage.toUtf8()))
        readFollowingPages(uri, reply);
    if (reply.code == RetCode::Ok && wantsMembers)
        readLinkedMembers(uri, reply);
    if (reply.code == RetCode::Ok && method == HttpMethod::Get)
        takeCountedMembers(uri, reply);
    return reply;
}

void CNAXOAdapter::takeCountedMembers(const QString& uri, RestReply& reply)
{
    // A service may count a collection's members and list fewer, or none at all. What it lists is what
    // there is to read: asking again would give the same.
    QJsonObject collection = QJsonDocument::fromJson(reply.body).object();
    if (!collection.contains(Member::MembersCount))
        return;
    const QJsonArray members = collection.value(MEMBERS_TAG).toArray();
    const int count = collection.value(Member::MembersCount).toInt();
    if (count > members.size())
        LOG_WARN(QString("Wexo counts %1 members of %2 and lists %3")
                     .arg(QString::number(count), uri, QString::number(members.size())));
    if (collection.value(MEMBERS_TAG).isArray())
        return;
    collection[MEMBERS_TAG] = members;
    reply.body = toJsonText(collection);
}

RestReply CNAXOAdapter::ask(const QString& method, const QString& uri, const QByteArray& body,
                            const Rejudge& rejudge)
{
    RestReply reply = m_redfish->send(method, uri, body, rejudge);
    if (reply.code == RetCode::Ok)
        resolveLinks(reply.body, reply.uri);
    if (reply.code == RetCode::Ok && reply.status == HttpStatus::Accepted)
        reply = awaitTask(method, uri, reply);
    return reply;
}

RestReply CNAXOAdapter::awaitTask(const QString& method, const QString& uri, RestReply reply)
{
    // The standard has the Location of a 202 name the task's monitor; the body may be the task itself.
    const QString monitor =
        reply.location.isEmpty()
            ? QJsonDocument::fromJson(reply.body).object().value(RestProtocol::TaskMonitor).toString()
            : resolveReference(reply.uri, reply.location);
    if (monitor.isEmpty())
        return reply;
    const QString request = QString("%1 %2").arg(method, oneLine(uri));
    LOG_INFO(QString("Wexo carries out %1 as a task; its monitor is %2").arg(request, oneLine(monitor)));
    QElapsedTimer clock;
    clock.start();
    const QString longest = QString::number(RestProtocol::LongestTask.count() / 1000);
    while (reply.code == RetCode::Ok && reply.status == HttpStatus::Accepted) {
        // A monitor may ask to be polled later than Qarn would, never sooner; the task keeps its bound.
        const std::chrono::milliseconds asked =
            retryAfterDelay(reply.retryAfter, QDateTime::currentDateTimeUtc())
                .value_or(std::chrono::milliseconds{0});
        const std::chrono::milliseconds pause = std::max(asked, RestProtocol::TaskPollPause);
        if (std::chrono::milliseconds(clock.elapsed()) + pause > RestProtocol::LongestTask) {
            if (pause > RestProtocol::TaskPollPause)
                LOG_ERROR(
                    QString("Wexo asks to poll its task for %1 again in %2 s, beyond the %3 s that Qarn "
                            "waits for a task")
                        .arg(request, QString::number(pause.count() / 1000), longest));
            else
                LOG_ERROR(QString("Wexo's task for %1 has not ended after %2 s").arg(request, longest));
            return {RetCode::Failed, reply.status, {}, {}, reply.uri, {}, {}};
        }
        if (!waitUnlessSignalled(pause)) {
            LOG_INFO(QString("Qarn was asked to end while Wexo's task for %1 ran").arg(request));
            return {RetCode::Failed, reply.status, {}, {}, reply.uri, {}, {}};
        }
        reply = m_redfish->send(HttpMethod::Get, monitor, {});
        if (reply.code == RetCode::Ok)
            resolveLinks(reply.body, reply.uri);
    }
    // A monitor may answer with the task rather than with what the request would have given.
    const QString state =
        QJsonDocument::fromJson(reply.body).object().value(RestProtocol::TaskState).toString();
    if (reply.code == RetCode::Ok && !state.isEmpty() && state != RestProtocol::TaskCompleted) {
        const QString reason = wexoErrorReason(reply.body);
        LOG_ERROR(QString("Wexo's task for %1 ended in the state %2%3")
                      .arg(request, oneLine(state), reason.isEmpty() ? "" : ": " + oneLine(reason)));
        return {RetCode::Failed, reply.status, reply.body, reason, reply.uri, {}, {}};
    }
    return reply;
}

RestReply CNAXOAdapter::readExpanded(const QString& uri)
{
    // The service root tells whether the query is offered, so it is read before the first one.
    readServiceRoot();
    if (!m_expand.isOffered())
        return ask(HttpMethod::Get, ExpandSupport::withoutExpand(uri));
    const RestReply reply = ask(HttpMethod::Get, uri);
    if (!m_expand.learnFromAnswer(reply))
        return reply;
    LOG_INFO(QString("Wexo does not take $expand (status %1); this run reads its collections plainly and "
                     "their members one by one")
                 .arg(QString::number(reply.status)));
    return ask(HttpMethod::Get, ExpandSupport::withoutExpand(uri));
}

void CNAXOAdapter::readFollowingPages(const QString& uri, RestReply& reply)
{
    QJsonObject collection = QJsonDocument::fromJson(reply.body).object();
    QJsonArray members = collection.value(MEMBERS_TAG).toArray();
    QString next = collection.take(RestProtocol::NextPage).toString();
    for (int pages = 1; !next.isEmpty(); ++pages) {
        if (pages > RestProtocol::MostPages) {
            LOG_ERROR(QString("Wexo gives %1 in more than %2 pages")
                          .arg(uri, QString::number(RestProtocol::MostPages)));
            reply = {RetCode::Failed, reply.status, {}, {}, uri, {}, {}};
            return;
        }
        const RestReply page = ask(HttpMethod::Get, next);
        const QJsonObject pageMembers = QJsonDocument::fromJson(page.body).object();
        if (page.code != RetCode::Ok || !pageMembers.value(MEMBERS_TAG).isArray()) {
            if (page.code == RetCode::Ok)
                logUnreadableBody(next, page);
            // A page that is not there does not make the collection missing.
            reply = {page.code == RetCode::Ok ? RetCode::Failed : page.code,
                     page.status == HttpStatus::NotFound ? 0 : page.status,
                     {},
                     page.reason,
                     page.uri,
                     {},
                     {}};
            return;
        }
        for (const QJsonValue member : pageMembers.value(MEMBERS_TAG).toArray())
            members.append(member);
        next = pageMembers.value(RestProtocol::NextPage).toString();
    }
    collection[MEMBERS_TAG] = members;
    reply.body = toJsonText(collection);
}

void CNAXOAdapter::readLinkedMembers(const QString& uri, RestReply& reply)
{
    // Expansion is optional, so a service may give the members of a collection as links only.
    QJsonObject collection = QJsonDocument::fromJson(reply.body).object();
    QJsonArray members;
    bool wereLinks = false;
    for (const QJsonValue member : collection.value(MEMBERS_TAG).toArray()) {
        if (!isLinkOnly(member)) {
            members.append(member);
            continue;
        }
        wereLinks = true;
        const RestReply read = ask(HttpMethod::Get, linkTarget(member));
        // A member that went since the collection was read is no longer in it.
        if (read.code != RetCode::Ok && read.status == HttpStatus::NotFound)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(read.body);
        if (read.code != RetCode::Ok || !document.isObject()) {
            if (read.code == RetCode::Ok)
                logUnreadableBody(linkTarget(member), read);
            reply = {RetCode::Failed, read.status, {}, read.reason, read.uri, {}, {}};
            return;
        }
        members.append(document.object());
    }
    if (!wereLinks)
        return;
    LOG_INFO(QString("Wexo gave the members of %1 as links; each was read").arg(uri));
    collection[MEMBERS_TAG] = members;
    collection[Member::MembersCount] = members.size();
    reply.body = toJsonText(collection);
}

CNAXOAdapter::Resource CNAXOAdapter::get(const QString& uri)
{
    const RestReply reply = send(HttpMethod::Get, uri, {});
    if (reply.code != RetCode::Ok)
        return {reply.code, reply.status == HttpStatus::NotFound, {}};

    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (!document.isObject()) {
        logUnreadableBody(uri, reply);
        return {};
    }
    return {RetCode::Ok, false, document.object()};
}

CNAXOAdapter::Resource CNAXOAdapter::follow(const QJsonValue& link, const QString& name, const QString& query)
{
    const QString uri = linkTarget(link);
    if (uri.isEmpty()) {
        LOG_ERROR(QString("Wexo offers no link to %1").arg(oneLine(name)));
        return {};
    }
    return get(uri + query);
}

CNAXOAdapter::Resource CNAXOAdapter::getCollection(const QString& name, const QString& query)
{
    if (const int rc = readServiceRoot(); rc != RetCode::Ok)
        return {rc, false, {}};
    return follow(m_serviceRoot.value(name), name, query);
}

int CNAXOAdapter::readServiceRoot()
{
    // Every collection is found through the root, so one that cannot be read would be asked for again
    // at each, as often as its answer allows: a run asks once.
    if (!m_serviceRoot.isEmpty())
        return RetCode::Ok;
    if (m_unreadServiceRoot != RetCode::Ok)
        return m_unreadServiceRoot;
    const RestReply root = send(HttpMethod::Get, RestProtocol::ServiceRoot, {});
    const QJsonObject members = QJsonDocument::fromJson(root.body).object();
    if (root.code != RetCode::Ok || members.isEmpty()) {
        if (root.code == RetCode::Ok)
            logUnreadableBody(RestProtocol::ServiceRoot, root);
        const int code = root.code == RetCode::Ok ? int(RetCode::Failed) : root.code;
        // A Wexo that is away costs nothing more to ask, and may be asked again with other credentials.
        if (!isWexoAway())
            m_unreadServiceRoot = code;
        return code;
    }
    m_serviceRoot = members;
    m_expand.learnFromServiceRoot(m_serviceRoot);
    return RetCode::Ok;
}

CNAXOAdapter::Resource CNAXOAdapter::getFirstMember(const QString& collectionName)
{
    const Resource collection = getCollection(collectionName);
    if (collection.code != RetCode::Ok)
        return collection;
    return follow(collection.members[MEMBERS_TAG][0], "a member of " + collectionName);
}
