#pragma once

#include "expandsupport.h"
#include "hintent.h"
#include "namespaces.h"
#include "restprotocol.h"
#include "retcode.h"
#include "wexocredentials.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class CRedfishLib;
class CRestLock;
class CRestTool;
struct RestReply;

/// The kinds of virtual media.
namespace MediaKind {
inline const QString Dvd = "DVD";
inline const QString Floppy = "Floppy";
} // namespace MediaKind

/// The texts of CNAXOAdapter::getSecurityStatus().
namespace SecurityState {
inline const QString Production = "Production";
inline const QString HighSecurity = "High Security";
inline const QString Fips = "FIPS";
} // namespace SecurityState

/// The results of CNAXOAdapter::tpmCheck().
namespace TpmState {
constexpr int Enabled = 0;
constexpr int NotEnabled = 1;
constexpr int Unknown = 2;
} // namespace TpmState

/// Qarn's one way to the management processor. It connects at the first request, and every request
/// holds the lock file, so that the service and a command take turns.
///
/// Unless said otherwise an int result is 0 or a RetCode, and a failure has been logged.
class CNAXOAdapter
{
public:
    /// The schemas are found relative to applicationDirectory. Sends nothing.
    CNAXOAdapter(const QString& applicationDirectory, bool zenthraMode, bool yrk10OrHigher);
    ~CNAXOAdapter();
    CNAXOAdapter(const CNAXOAdapter&) = delete;
    CNAXOAdapter& operator=(const CNAXOAdapter&) = delete;

    // Credentials and sessions

    /// Loads the stored credentials unless some are held. Stored ones that the processor has refused
    /// are loaded anew, which is how a running service learns of a changed password.
    void readWexoCredentials();
    /// Uses these credentials from the next request on, for this run only.
    void setWexoCredentials(const QString& userName, const QString& password);
    /// The credentials in use; empty texts when there are none.
    void getWexoCredentials(QString& userName, QString& password) const;
    /// Stores the credentials, the password encrypted, and uses them.
    int saveWexoCredentials(const QString& userName, const QString& password);
    /// Removes the stored credentials and the key file.
    CredentialStore::Removal removeWexoCredentials();
    /// Whether the processor answers a read with the credentials in use.
    bool isWEXOAccessible();
    /// Whether the processor refused the login with the credentials in use. No further login is sent
    /// with them until tryWexoAgain().
    bool wasLoginRefused() const;
    /// Whether Wexo answered that the account may not log in, rather than that the credentials are wrong.
    bool isLoginForbidden() const;
    /// What Wexo said of the refused login; empty when it said nothing.
    QString loginRefusalReason() const;
    /// Why Wexo answers but cannot be used this run: a text that names the status and what Wexo said,
    /// empty when nothing keeps it from being used. Every request fails at once then, until
    /// tryWexoAgain().
    QString serviceFailure() const;
    /// Whether that failure is for want of a session service.
    bool lacksSessionService() const;
    /// Whether that failure is a Wexo that stayed busy.
    bool wasWexoBusy() const;
    /// The first redirect or reference to another host that Qarn did not follow since tryWexoAgain(),
    /// with the request that met it; empty when there was none. It failed that request alone.
    QString refusedReference() const;
    /// Whether anything keeps this run from asking Wexo: a refused login, the channel or the service.
    bool hasGivenUpOnWexo() const;
    /// Why the channel to the processor could not be used; empty unless a request has failed for want
    /// of it. Every request fails at once then, until tryWexoAgain().
    QString channelFailure() const;
    /// Why requests were not sent: another process kept its turn at Wexo longer than this run waits for
    /// it. A text for the user that names that process as far as it is known; empty when no turn was
    /// missed since tryWexoAgain().
    QString heldTurnFailure() const;
    /// Whether what failed has a cause that the run tells, which is no matter of credentials: a place
    /// that Wexo named and Qarn did not go to, or a turn at Wexo that another process kept.
    bool hasToldCauseBesidesCredentials() const;
    /// Lets the next request try again a processor that was out of reach, and with loginToo one that
    /// refused the login. A registration that failed is tried again as well.
    void tryWexoAgain(bool loginToo);
    /// A synchronisation: from the second one on, the next look for a namespace reads the provider
    /// directory anew. Between them it is read once, and what Qarn itself registers is kept.
    void readProvidersAnew();
    /// Why the registration failed, which is tried once a run, until tryWexoAgain(); empty while it has not.
    QString registrationRefusal() const { return m_registrationRefusal; }
    /// Ends whatever sessions this run has opened. A later request opens a new one.
    void deleteSession();

    // Facts

    bool isYrk10OrHigher() const { return m_yrk10OrHigher; }
    int getWexoFirmwareVersion(int& generation, float& version);
    /// 0 from generation 4 with firmware 2.30 on, RetCode::UnsupportedWexo for an older one, else the code of
    /// the read.
    int WexoversionAndUDCcheck();
    /// Sets state to "Production", "High Security" or "FIPS", and leaves it alone for any other
    /// answer. 1 when it is empty afterwards, or the lock cannot be taken.
    int getSecurityStatus(QString& state);
    /// A TpmState.
    int tpmCheck();
    /// The processor's clock in ISO 8601; empty when it cannot be read.
    QString getWexoDateTime();

    // The provider and its namespaces

    /// Registers Qarn as a provider and creates those of its namespaces that are missing; existing
    /// ones keep their values. Without overwrite a complete registration is left alone.
    /// Returns 0; every failure is a std::runtime_error. After a failure the registration is not sent
    /// again until tryWexoAgain(): later calls fail at once with the same reason.
    int initializeZQVQARNNS(bool overwrite);
    /// Removes the provider with all its namespaces.
    int deregisterZQVToolsNS();
    /// Whether the root namespace can be read. Never registers.
    bool doesZQVQARNNameSpaceExists();
    /// Put the namespace back to its defaults, which ns receives. CNAXOInterface does not notice:
    /// unInitialize() its copy.
    int initZQVToolsNS(CZQVToolsNS& ns);
    int initZQVToolsSettingsNS(CZQVToolsSettingsNS& ns);

    /// What a read found. Missing is the processor's own word, never a guess after a failure.
    struct Resource
    {
        int code = RetCode::Failed;
        bool isMissing = false;
        QJsonObject members;
    };
    /// Uncached access by a namespace's name, for CNAXOInterface.
    Resource readNamespace(const QString& name);
    /// Only CNAXOInterface writes a namespace, so that every write of the request passes the one place
    /// that compares the request first.
    class NamespaceWrite
    {
        friend class CNAXOInterface;
        NamespaceWrite() = default;
    };
    int putNamespace(NamespaceWrite, const QString& name, const QJsonObject& members,
                     const Rejudge& rejudge = {});
    int patchNamespace(NamespaceWrite, const QString& name, const QJsonObject& changes,
                       const Rejudge& rejudge = {});

    // Plain requests

    /// Replaces node by the resource. A failed request or an answer without "{" leaves node alone;
    /// an answer that does not parse makes it null.
    int executeRawGetCommand(const QString& uri, HSharedPtr& node);
    /// Whether the processor answers that the resource does not exist; false when it cannot be asked.
    bool isMissing(const QString& uri);
    /// A text "null" in body is sent as a JSON null. The flag has no effect.
    int executeRawPatchCommand(const HSharedPtr& body, const QString& uri, bool = false);
    /// Copies a file of the component repository to localPath. The flag has no effect. A file of a known
    /// size fails when the repository sends another. WexoQueuedUpdatePending when no sound transfer
    /// arrived, so that the file may come at the next try; Failed when Wexo cannot serve it.
    int executeDownloadCommand(const QString& fileName, const QString& localPath, bool = false,
                               std::optional<qint64> expectedSize = std::nullopt);

    // Virtual media; mediaKind is a MediaKind

    /// RetCode::MediaInUse when another image is inserted, also when the insert's task ends so;
    /// RetCode::MediaRefused when the drive answers 405 or 409 otherwise, which asking again does not
    /// change. refusal, when given, receives what Wexo said of a refused insert, for MediaRefused with the
    /// status in front; it is emptied otherwise.
    int mountISOViaWEXO(const QString& imageUrl, const QString& mediaKind, QString* refusal = nullptr);
    int disMountISO(const QString& mediaKind);
    /// False also when the processor cannot be asked.
    bool isMediaMounted(const QString& mediaKind);
    /// What the drive of that kind holds: image is empty when nothing is inserted. Returns 0, or 1 when
    /// Wexo did not show the drive.
    int getInsertedImage(const QString& mediaKind, QString& image);

    // The REST tool and the blob store

    /// Runs a sub-command of wexorest, logged in and never through a shell; output receives its
    /// standard output. The argument of REST_ZQVGOOEY is split at blanks, and fileTransfer adds
    /// "--binfile" to it. 0, or the tool's exit status.
    int runZQVREST(const QString& command, const QString& argument, QByteArray& output, bool fileTransfer);
    int writeBlob(const QString& blobNamespace, const QString& key, const QByteArray& data);

    /// Hold the lock file across several requests. Calls nest; each successful lock needs its unlock.
    bool lockZQVREST();
    /// The same, waiting for other processes at most `limit`.
    bool lockZQVRESTWithin(std::chrono::milliseconds limit);
    void unlockZQVREST();

private:
    /// A GET of a collection gives all its members, also from a service that pages it, and with "$expand"
    /// gives them whole, also from a service that gives links.
    RestReply send(const QString& method, const QString& uri, const QByteArray& body,
                   const Rejudge& rejudge = {});
    /// One request, with the links of its answer resolved against the path that gave it.
    RestReply ask(const QString& method, const QString& uri, const QByteArray& body = {},
                  const Rejudge& rejudge = {});
    /// Follows the monitor of a request that Wexo answered 202 until its task ends; the answer is the
    /// monitor's last, and a task that ended otherwise than completed fails.
    RestReply awaitTask(const QString& method, const QString& uri, RestReply reply);
    /// A GET that asks for the members whole: with "$expand" while Wexo offers it, and else plainly.
    RestReply readExpanded(const QString& uri);
    /// A collection that counts its members but lists none is read as the empty list that it gives.
    void takeCountedMembers(const QString& uri, RestReply& reply);
    /// Replaces the members that are only links by the resources; a member that cannot be read fails
    /// the reply.
    void readLinkedMembers(const QString& uri, RestReply& reply);
    /// Appends the members of the pages that follow, so that the reply holds the whole collection.
    void readFollowingPages(const QString& uri, RestReply& reply);
    Resource get(const QString& uri);
    /// The name is for the log.
    Resource follow(const QJsonValue& link, const QString& name, const QString& query = {});
    /// A collection that the service root links to.
    Resource getCollection(const QString& name, const QString& query = {});
    Resource getFirstMember(const QString& collectionName);
    int runTool(const QStringList& arguments, QByteArray& output);

    /// Empty when there is none.
    QJsonObject findVirtualMedia(const QString& mediaKind);

    /// Reads the service root once a run, until tryWexoAgain().
    int readServiceRoot();
    int locateNamespace(const QString& name);
    int readProviderDirectory();
    /// Keeps the failure of the directory's read for the run, and counts it as a failed registration.
    int failProviderDirectory(int code, bool isMissing);
    bool isOwnProvider(const QString& uri) const;
    /// Qarn's own namespaces are taken only from its own provider, and the first that lists an end wins.
    void rememberNamespace(const QString& uri, bool ownProvider);
    int writeNamespace(const QString& method, const QString& name, QJsonObject body,
                       const Rejudge& rejudge = {});
    /// Whether the URI names a namespace that only CNAXOInterface writes.
    bool isNamespaceUri(const QString& uri) const;
    int resetNamespace(const QString& name, CHIntent& ns);

    bool hasAllNamespaces();
    bool registerProvider(const QJsonObject& registration);
    [[noreturn]] void failRegistration(const char* reason);
    bool runRegistrationSteps(const QJsonArray& steps);
    bool createNamespaceIfMissing(const QString& name);
    QJsonObject readInstalledJson(const QString& relativePath) const;

    const QString m_applicationDirectory;
    const bool m_yrk10OrHigher;
    const std::unique_ptr<CRestLock> m_lock;
    const std::unique_ptr<CRedfishLib> m_redfish;
    const std::unique_ptr<CRestTool> m_tool;

    bool m_credentialsAreStoredOnes = false;
    QJsonObject m_serviceRoot;
    /// The failure of this run's read of the service root; RetCode::Ok while it has not failed.
    int m_unreadServiceRoot = 0;
    ExpandSupport m_expand;

    // What the provider directory said when it was last read, with Qarn's own changes since.
    bool m_hasReadProviderDirectory = false;
    /// The failure of this run's read of the directory; RetCode::Ok while it has not failed.
    int m_unreadProviderDirectory = 0;
    bool m_hasSynchronisedSinceRead = false;
    QString m_providerUri;
    bool m_isRegistered = false;
    /// Why the registration of this run failed; empty while it has not.
    QString m_registrationRefusal;
    QHash<QString, QString> m_namespaceUris;
};
