#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdio>

class CLogger;

// libcrypto's types, which Qarn only ever holds pointers to.
struct evp_cipher_ctx_st;
struct evp_cipher_st;
struct evp_md_ctx_st;
struct evp_md_st;
struct evp_pkey_st;
struct rsa_st;

enum class InstanceToCheck { Service = 0, OnDemand = 1 };

/// The process-wide state and the utilities that the command-line tool and the service share. Each
/// section below is implemented in the source file that its heading names.
///
/// Unless said otherwise an int result is RetCode::Ok or RetCode::Failed, and a failed operation leaves
/// its out-parameters alone. Paths and command lines reach the host as UTF-8.
class CGlobal
{
public:
    CGlobal() = delete;

    // ---- State, work tree and instances (global.cpp) ----

    static QDir g_engineTmpDir;   ///< The work tree, "/var/tmp/qarn" once setTempDir() has run.
    static QDir g_tmpDir;         ///< The same folder, in its role as the place for temporary files.
    static QDir g_oldZQVQARNDir;  ///< Where an older installation lived.
    static QDir g_qarnBinDir;     ///< The folder of the executable; the application object sets it.
    static QElapsedTimer g_timer; ///< The staging clock: staging restarts it, copyFolder() reads it.
    static bool isAuto;           ///< True in the service.

    static bool isAutoMode();
    /// Creates the work tree "qarn" in `parent`, or in "/var/tmp" when that is empty or unusable. One
    /// that is not root's alone is set aside and made anew (makePrivateTree() of ownfiles.h). False when
    /// no tree of root's alone can be had: g_engineTmpDir then names none, and workTreeFailure() says why.
    static bool setTempDir(const QString& parent);
    /// Why the last setTempDir() had no work tree; empty after one that had.
    static QString workTreeFailure();
    /// Logs, as a warning, what setTempDir() printed when it set aside a work tree that was not root's alone.
    static void logWorkTreeNotice();
    /// Sets g_tmpDir; the argument is not written.
    static bool getTempDir(QString&);
    static bool getZQVBRELOTempDir(QString& dir);
    static bool getTempPath(QString& dir);
    /// Sets g_oldZQVQARNDir.
    static bool getOldZQVQARNDir();
    /// This platform has no such folder: always false.
    static bool getAppDataStagingDirPath(QString& dir);

    /// A signal ends this wait early. See also waits.h.
    static void sleep(int milliseconds);
    /// Posts a request to the application object and returns; the caller goes on.
    static void initiateShutDown();

    /// Whether more than white space is left by extractStringWithinSubstrings().
    static bool checkStringWithinSubstrings(const QString& text, const QString& start, const QString& end);
    /// The text without the first `start` and the last `end`, trimmed.
    static QString extractStringWithinSubstrings(const QString& text, const QString& start,
                                                 const QString& end);

    /// False only when no such process exists. 0 and negative ids name no process.
    static bool isProcessRunning(qint64 pid);

    // On this platform instances do not exclude one another, so these answers are constant.
    static bool isZQVQARNOnDemandRunning();                       ///< Always false.
    static bool isZQVQARNServiceRunning();                        ///< Always true.
    static bool checkForFileLock(InstanceToCheck);                ///< Always true.
    static bool lockRunningZQVToolsInstance(InstanceToCheck);     ///< Always false: no other instance.
    static bool checkForRunningZQVToolsInstance(InstanceToCheck); ///< Always true.
    static int unlockFileForConcurrency(InstanceToCheck);         ///< Always Ok; releases nothing.
    /// Takes the lock file of that kind until the process ends; never blocks.
    static int lockFileForConcurrency(InstanceToCheck kind);
    /// Only logs: the service is started with its streams redirected already.
    static bool closeStandardFds();

    // ---- The global logger (logsetup.cpp) ----

    static CLogger* gp_logger; ///< Null while there is none; the macros of logger.h allow for that.
    static QString g_gLogFilepath;

    /// Creates the work tree and, in it, the global logger. False when there is no work tree.
    static bool setAppSettings(const QString& baseName);
    /// Does nothing while a global logger exists. Log files rotate only here.
    static void initializeQARNLogger(const QString& baseName);
    static void unInitializeQARNLogger();
    /// Closes the global logger and opens it again, so that its file may rotate. The health log is
    /// not told again what the closed logger had met.
    static void reopenQARNLogger(const QString& baseName);
    static void cleanUp();
    /// The file to log to. Starting a new one deletes all of that base name but the previous one.
    static QString getLogFileNameAndDoCleanup(const QString& dirPath, const QString& baseName);

    // ---- Console (console.cpp) ----

    static void printOnConsole(const QString& text, bool newline);
    /// One line, with the time of day in front.
    static void printOnConsoleT(const QString& text);
    /// One byte of standard input, not echoed; EOF at its end.
    static int getch();
    static QString getContentFromConsole(const QString& prompt, bool echo);
    /// One line without echo, trimmed.
    static QString getPassword(const QString& prompt);
    static void hexDump(const uchar* data, int length);

    // ---- Processes (process.cpp). New code should prefer runChild() of childprocess.h. ----

    /// Runs a shell line and gives its exit status: 128 plus the signal when one ended it, 127 when no
    /// shell could be started. Pass every path in it through shellQuote().
    static int executeSystemCommand(const QString& command, bool logResult);
    /// Runs a shell line with its output going to a file, and reads that; the status is not examined.
    static bool execute(const QString& command, QByteArray& output, const QString& outputFile,
                        const QStringList&, bool removeFile);
    /// True when the shell line exited with 0 within 5 seconds and printed something (given trimmed).
    static bool execCmdWithOutput(const QString& command, QByteArray& output);

    // runProcess() is true when the program ended within the time-out (-1: none); outputs are trimmed.
    // A program killed by a signal gives the exit code 128 plus the signal, or false in the forms that
    // have no exit code.
    static bool runProcess(const QString& workingDirectory, const QString& program,
                           const QStringList& arguments, int timeoutMs);
    static bool runProcess(const QString& workingDirectory, const QString& program,
                           const QStringList& arguments, QByteArray& output, int timeoutMs);
    /// Both streams arrive in `output`.
    static bool runProcess(const QString& workingDirectory, const QString& program,
                           const QStringList& arguments, QByteArray& output, QByteArray& error,
                           int timeoutMs);
    static bool runProcess(const QString& workingDirectory, const QString& program,
                           const QStringList& arguments, QByteArray& output, QByteArray& error, int& exitCode,
                           int timeoutMs);
    /// For the update manager: `input` is written as one line, and a `rootDirectory` that is not empty
    /// is passed in BRELO_ROOT (debranded) or ZQVBRELO_ROOT.
    static bool runProcess(const QString& workingDirectory, const QString& program,
                           const QStringList& arguments, const QByteArray& input, QByteArray& output,
                           QByteArray& error, int& exitCode, int timeoutMs, const QString& rootDirectory,
                           bool debranded);
    /// Starts a program that outlives Qarn, with its output going to /dev/null.
    static bool runProcessDetached(const QString& workingDirectory, const QString& program,
                                   const QStringList& arguments, qint64& pid);

    // ---- Files and folders (files.cpp) ----
    // Names that begin with a dot, broken links and special files are never listed, so they are neither
    // copied nor removed. Name filters ignore case. The first failure ends an operation.

    /// False when the folder is missing. A link to a folder is removed as a link, never entered.
    static bool removeFolder(const QString& path);
    static bool clearFolder(const QString& path);
    /// Removes the update manager's working folder; true when there is none.
    static bool removeZqvbreloDir(bool useTempPath);
    /// Never overwrites a file. `exclusions` holds for the top folder only. With a positive time-out,
    /// false once g_timer has passed it (looked at every tenth entry).
    static bool copyFolder(const QString& source, const QString& destination, const QStringList& nameFilters,
                           bool recursive, bool ownerExecutable, bool moveFiles,
                           const QStringList& exclusions, int timeoutMs);
    /// Adds the sizes of the matching entries in and below the folder to `size`.
    static void getZQVBRELOFilesSize(const QString& folder, const QStringList& nameFilters, quint64& size);
    static bool getFreeDiskSpace(const QString& path, quint64& bytes);
    /// The name of the folder's only zip file other than "metadata.zip".
    static int getBundleZip(const QString& folder, QString& name);
    static int getvmexeName(const QString& folder, QString& name);
    static bool copyFile(const QString& source, const QString& destination, bool overwrite);
    /// True also when there is no such file.
    static bool deleteFile(const QString& path);
    /// Creates or replaces the file with the text as UTF-8 through writeNamedFile() of namedpath.h, and
    /// logs why when it cannot; true only when all of it was written.
    static bool writeToFile(const QString& text, const QString& path);
    /// Reads the whole file as UTF-8 text, lines ending in "\n", through readNamedFile() of namedpath.h:
    /// only a regular file, never through a link at its name or another user's on the way, and no larger
    /// than MostTextFileBytes. False, with `text` unchanged, when it is missing; when it is refused, the
    /// reason is logged too.
    static bool readFromFile(QString& text, const QString& path);
    static constexpr qint64 MostTextFileBytes = 64 * 1024 * 1024;
    /// Appends the file's lines, simplified and without empty ones; fails when `lines` stays empty.
    static int readLinuxFile(const QString& path, QStringList& lines);

    // ---- Host probes and the service's pid file (host.cpp) ----

    static bool isQOLTDriverAvailable();
    /// Derived from the uptime in whole seconds, so two calls may differ by a second.
    static bool getLastBootTime(QDateTime& bootTime);
    /// The name is set even when no version is found.
    static bool getOSDetails(QString& osName, QString& osVersion);
    static bool checkInstanceisRunninginLinux(const QString& processName);
    static bool checkForRunningZQVBRELOInstance();
    static bool checkZQVQARNInstanceisRunninginLinux(int& serviceCount, int& onDemandCount);
    static bool writeLinuxServicePidToFile();
    /// A file that holds no number gives true and 0.
    static bool readLinuxServicePidFile(int& pid);
    static void deleteLinuxServicePidFile();

    // ---- Virtual media and URIs (media.cpp) ----

    /// Replaces the list when the kernel's table names the drives.
    static void getCDROMDevicesOnLinux(QStringList& devices);
    /// Ok when the drive is the management processor's virtual DVD; `device` then becomes its path.
    static int isVMediaDevice(QString& device);
    /// Mounts at VMEDIA_MOUNT_POINT, read-only, with no setuid programs and no device files; Ok only when
    /// `mount` succeeded. A mount that is already there is the caller's to remove first.
    static int mountNewDeviceOnLinux(const QString& devicePath);
    static bool unMountNewDeviceOnLinux(const QString& mountPoint);
    static int mountISOInLinux(const QString& imagePath, const QString& mountPoint);
    /// What follows the last "/".
    static QString extractDORLOPathFromURI(const QString& uri);
    /// Masks the credentials of one http(s) URI, and logs the result. For any text see maskSecrets().
    static void maskUsernameAndPassword(QString& uri);

    // ---- Versions (versions.cpp) and bundles (unzip.cpp) ----

    static bool g_qarnRewriteCalculated;
    static bool g_qarnRewriteFlag;

    static bool isQARNSameVersion(const QString& version);
    /// Whether the file is a newer build of the running version. The first answer is kept, whatever
    /// the path, until resetQARNRewriteFlag().
    static bool isQARNRewriteRequested(const QString& componentPath);
    static void resetQARNRewriteFlag();
    /// Not available on this platform: always false.
    static bool getQARNVersionStr(const QString&, QString& versionText);
    /// RetCode::BRELODebrandedVersion or RetCode::BRELOPreviousVersion, by the folder's build files.
    static int readBRELOVersion(const QString& directory, QStringList& versions);
    /// Fails at the first entry that is damaged or leads outside the folder; earlier entries stay.
    static int unzipComponent(const QString& archivePath, const QString& destinationDir);

    // ---- The settings database (../db) ----

    static int setDatabase();

    // ---- libcrypto, bound at run time (cryptolibrary.cpp) ----

    static int getOpenSSLLibraries(QStringList& names);
    /// Must have succeeded before anything is encrypted, decrypted or verified.
    static int setupCryptoLibraryFunctions();

    // ---- AES in CBC mode (aes.cpp) ----
    // Keys and cipher texts are hex. Raw results are made with new[] and belong to the caller.

    /// The 128-bit format, in which the update manager reads its input file. The text goes as Latin-1.
    static int encrypt(const QString& data, QString& out, const QString& hexKey);
    /// The 256-bit format of Qarn's own secrets. The text goes as UTF-8.
    static bool encryptAES256(const QString& data, const QString& hexKey, QString& out, bool dataIsHex);
    static bool decryptAES256(const QString& hexCipher, const QString& hexKey, QString& out, bool hexOut);
    /// For wrapped keys, which carry no padding and may end in any byte.
    static bool decryptAES256Unpadded(const QString& hexCipher, const QString& hexKey, QString& hexOut);

    // `len` is the length of the input, and then of the result.
    static bool cbcEncrypt(const char* plain, const char* hexKey, char*& out, long& len);
    /// `len` stays as it is: the plain text is followed by zero bytes.
    static bool cbcDecrypt(const char* cipher, const char* hexKey, char*& out, long& len);
    static bool cbcEncrypt256(const char* plain, const char* hexKey, char*& out, long& len);
    static bool cbcDecrypt256(const char* cipher, const char* hexKey, char*& out, long& len);

    static bool evp_aes_encrypt128_init(const unsigned char* key, evp_cipher_ctx_st* ctx);
    static bool evp_aes_decrypt128_init(const unsigned char* key, evp_cipher_ctx_st* ctx);
    static bool evp_aes_encrypt256_init(const unsigned char* key, evp_cipher_ctx_st* ctx);
    static bool evp_aes_decrypt256_init(const unsigned char* key, evp_cipher_ctx_st* ctx);
    static unsigned char* evp_aes_encrypt_any_cbc(evp_cipher_ctx_st* ctx, const unsigned char* in, int* len);
    static unsigned char* evp_aes_decrypt_any_cbc(evp_cipher_ctx_st* ctx, const unsigned char* in, int* len);

    // ---- Signed files (signature.cpp) ----

    /// Checks the RSA/SHA-512 signature of a file's first 32 MiB. The PEM key is a SubjectPublicKeyInfo
    /// when `publicKeyForm` is set, and a PKCS #1 key otherwise.
    static bool verifyHashSignature(const QString& fileToVerify, const QString& signatureFile,
                                    const QString& publicKeyFile, bool publicKeyForm);

    // ---- Hex, Base64 and credentials (encoding.cpp) ----

    // Results are made with new[] and are not NUL-terminated. A character that is no digit counts as 0.
    static char* hexEncode(const char* data, long& len);
    static char* hexDecode(const char* text, long& len);
    static int charTohexLookup(char c);
    static char hexToCharLookup(int value);

    // 0, or -1 on any error. Without room in `dst`, `olen` tells how much is needed.
    static int mbedtls_base64_encode(unsigned char* dst, size_t dlen, size_t* olen, const unsigned char* src,
                                     size_t slen);
    static int mbedtls_base64_decode(unsigned char* dst, size_t dlen, size_t* olen, const unsigned char* src,
                                     size_t slen);

    // Results are made with malloc() and belong to the caller; null on failure.
    static char* base64Encode(const unsigned char* src, size_t len, const char* prefix);
    static unsigned char* base64Decode(const char* text, size_t len, size_t* count);
    /// Scrambles a credential so that it does not lie in memory as it is. This is not encryption.
    /// An empty text gives null.
    static char* encodeCredentialData(const char* text);
    static char* decodeCredentialData(const char* encoded);

    /// A value whose lowest byte is not zero; not fit for keys.
    static int randomByte();
    /// The identifier of Qarn's health-log records, which is always the same.
    static QString generateUUID();

private:
    static int m_fdServiceLockFile;
    static int m_fdOnDemandLockFile;
};
