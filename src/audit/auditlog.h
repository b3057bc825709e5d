#pragma once

#include "auditsink.h"

#include <QByteArray>

#include <array>
#include <map>
#include <memory>

namespace QOLT {
class ModuleUse;
}

/// Records what Qarn did outside its own log files: events go to the host's system log and to the
/// management processor's health log (the blackbox), batches of log text to the latter only. The logger
/// makes and owns it (installauditlog.h), and its own failures are records of the global logger.
///
/// auditlog.cpp writes the records; auditlogfeeder.cpp registers with the health log.
class CAuditLog final : public CAuditSink
{
public:
    /// The kinds of record that Qarn describes to the health log.
    enum CodeType : int {
        ComponentInstallationLog = 1,
        InformationEvent = 2,
        WarningEvent = 3,
        CriticalEvent = 4,
        OnDemandLog = 6,
        ServiceLog = 7,
        InstallerLog = 8,
    };

    static constexpr const char* BB_CLASS_ZQVQARN = "QARN";
    static inline const QString LOG_NAME = "audit.log";

    CAuditLog();
    ~CAuditLog() override;
    CAuditLog(const CAuditLog&) = delete;
    CAuditLog& operator=(const CAuditLog&) = delete;

    bool isReady() const override { return m_ready; }
    /// A health log that is not ready is started once more. A result that is neither negative nor an
    /// EventResult reaches the system log only.
    bool write(const QString& text, int result, const QString& component, bool withDetails, LogMode mode,
               LogTo logTo) override;
    /// False when not ready; the caller keeps its text.
    bool writeLogger(const QString& text, int code) override;

private:
    struct BbInitData
    {
        int severity;
        const char* description;
        CodeType code;
        bool registered = false; ///< It has been, at least once since the last start.
    };

    struct ZqvbreloField
    {
        int type;
        int size;
        const char* name;
    };

    using Descriptor = std::array<unsigned char, 96>;

    static int getFlagValue(int part, int parts);
    static void writeToSystemLog(const QString& text, int result, const QString& component, bool withDetails);
    bool writeInstallLog(const QString& text, int result, const QString& component, bool withDetails);
    bool retryWriteToBlackbox(const QString& text, int result, const QString& component, bool withDetails);
    bool writeToBlackbox(int code, const QString& text, bool isEvent);
    int logToBlackbox(int code, const QByteArray& text, int part, int parts, bool isEvent);

    void checkPreReqs();
    void cleanup();
    void generateBbInitData();
    bool blackboxInit();
    bool initializeBlackboxLib();
    void terminateBlackboxLib();
    bool allocateClass();
    bool registerWithFeeder();
    void unregisterWithFeeder();

    void registerCodeType(BbInitData& type);
    bool describeCode(const BbInitData& type);
    bool describeFieldDescriptor(CodeType code, const Descriptor& codeDescriptor);
    bool uploadSingleFieldDescriptor(const Descriptor& descriptor);
    bool setZqvqarnCode(CodeType code);

    /// The health-log client needs the channel module, and nobody else need have started that.
    std::unique_ptr<QOLT::ModuleUse> m_channelModule;
    std::map<CodeType, BbInitData> m_codeTypes;
    QString m_identifier;
    int m_classNumber = 0;
    int m_feeder = 0;
    bool m_clientStarted = false;
    bool m_ready = false;
};
