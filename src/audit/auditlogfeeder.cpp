#include "auditlog.h"

#include "blackbox.h"
#include "hostsyslog.h"
#include "logger.h"
#include "qolt.h"
#include "qoltcredentials.h"
#include "wexoaway.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t FeederFlags = 0x0200'0000;
constexpr int NoFeeder = 0;
constexpr int LostFeeder = -1;
constexpr int InvalidHandleResult = 5;

enum Severity : int { Critical = 1, Warning = 2, Information = 3, LogText = 5 };
enum FieldType : int { TextField = 1, NumberField = 2 };

/// The bytes of a descriptor. A field's is made from that of its code.
namespace Offset {
enum : int {
    Kind = 0,
    Class = 1,
    Code = 2,
    FieldIndex = 3,
    TypeAndSeverity = 4,
    FieldSize = 5,
    Count = 6,
    Text = 8
};
}
constexpr unsigned char CodeKind = 0x84;
constexpr unsigned char FieldKind = 0x8C;
constexpr int FieldTypeShift = 4;
constexpr std::size_t TextBytes = 87;

void setText(std::array<unsigned char, BlackboxDescriptorSize>& descriptor, const char* text)
{
    std::strncpy(reinterpret_cast<char*>(&descriptor[Offset::Text]), text, TextBytes);
}

/// Logs a result of the health-log client unless it is success.
bool succeeded(int result, const char* complaint)
{
    if (result != 0)
        LOG_INFO(QString(complaint).arg(result));
    return result == 0;
}

} // namespace

void CAuditLog::checkPreReqs()
{
    HostSyslog::open();
    generateBbInitData();

    // Starting afresh gives a new channel, and lets the channel module look for its devices again.
    unregisterWithFeeder();
    terminateBlackboxLib();
    m_channelModule.reset();
    m_channelModule = std::make_unique<QOLT::ModuleUse>();
    m_ready = blackboxInit();
}

void CAuditLog::cleanup()
{
    LOG_INFO("In cleanup of AuditLog");
    HostSyslog::close();
    m_ready = false;
    unregisterWithFeeder();
    terminateBlackboxLib();
}

void CAuditLog::generateBbInitData()
{
    static constexpr BbInitData CodeTypes[] = {
        {LogText, "QARN Component Installation Logs", ComponentInstallationLog},
        {LogText, "QARN OnDemand Logs", OnDemandLog},
        {LogText, "QARN Service Logs", ServiceLog},
        {LogText, "QARN Installer Logs", InstallerLog},
        {Critical, "QARN Critical Event", CriticalEvent},
        {Warning, "QARN Warning Event", WarningEvent},
        {Information, "QARN Information Logs", InformationEvent},
    };
    for (const BbInitData& type : CodeTypes)
        m_codeTypes.insert_or_assign(type.code, type);
}

bool CAuditLog::blackboxInit()
{
    // The client's channel logs in as Qarn's others do, and a processor locks an account after a few
    // failed logins.
    if (QoltWasLoginRefused()) {
        if (QOLT::IsNewWhileAway("health log"))
            LOG_INFO("The health log is not opened, since Wexo has refused the login");
        return false;
    }
    if (!initializeBlackboxLib()) {
        LOG_ERROR("Initialize blackbox lib failed");
        return false;
    }
    if (!allocateClass()) {
        LOG_ERROR("ZQVQARN Allocation class Failed");
        return false;
    }
    if (!registerWithFeeder()) {
        LOG_INFO(QString("Feeder Registration failed %1").arg(m_feeder));
        return false;
    }
    return true;
}

bool CAuditLog::initializeBlackboxLib()
{
    // A start that fails must be terminated too.
    m_clientStarted = true;
    if (InitializeBlackboxLibrary())
        return true;
    LOG_INFO("InitBlackboxLibrary failed");
    return false;
}

void CAuditLog::terminateBlackboxLib()
{
    if (std::exchange(m_clientStarted, false))
        TerminateBlackboxLibrary();
}

bool CAuditLog::allocateClass()
{
    m_classNumber = AllocateBlackboxClass(BB_CLASS_ZQVQARN);
    if (m_classNumber != BlackboxFailure)
        return true;
    LOG_INFO("AllocateBlackboxClass failed");
    return false;
}

bool CAuditLog::registerWithFeeder()
{
    return succeeded(RegisterBlackboxFeeder(BB_CLASS_ZQVQARN, m_classNumber, FeederFlags,
                                            BlackboxMaxRecordSize, &m_feeder),
                     "RegisterBlackboxFeeder failed %1");
}

void CAuditLog::unregisterWithFeeder()
{
    const int feeder = std::exchange(m_feeder, NoFeeder);
    if (feeder != NoFeeder && feeder != LostFeeder)
        succeeded(UnregisterBlackboxFeeder(feeder), "UnregisterBlackboxFeeder failed %1");
}

void CAuditLog::registerCodeType(BbInitData& type)
{
    if (describeCode(type) && setZqvqarnCode(type.code)) {
        type.registered = true;
        return;
    }
    m_ready = false;
    if (!type.registered)
        LOG_WARN("Describe code failed.");
}

bool CAuditLog::describeCode(const BbInitData& type)
{
    Descriptor descriptor = {};
    descriptor[Offset::Kind] = CodeKind;
    descriptor[Offset::Class] = m_classNumber;
    descriptor[Offset::Code] = type.code;
    descriptor[Offset::TypeAndSeverity] = type.severity;
    descriptor[Offset::Count] = 1;
    setText(descriptor, type.description);
    return succeeded(DescribeBlackboxCode(m_feeder, descriptor.size(), descriptor.data()),
                     "DescribeBlackboxCode failed %1")
           && describeFieldDescriptor(type.code, descriptor);
}

bool CAuditLog::describeFieldDescriptor(CodeType code, const Descriptor& codeDescriptor)
{
    static const std::vector<ZqvbreloField> installationLogFields = {{NumberField, 2, "Installation Flags"},
                                                                     {TextField, 0, "Installation GUID"},
                                                                     {TextField, 0, "Installation Data"}};
    static const std::vector<ZqvbreloField> eventLogFields = {{TextField, 0, "Installation GUID"},
                                                              {TextField, 0, "Event Data"}};

    const bool isEvent = code == InformationEvent || code == WarningEvent || code == CriticalEvent;
    unsigned char index = 0;
    for (const ZqvbreloField& field : isEvent ? eventLogFields : installationLogFields) {
        Descriptor descriptor = codeDescriptor;
        descriptor[Offset::Kind] = FieldKind;
        descriptor[Offset::FieldIndex] = index++;
        descriptor[Offset::TypeAndSeverity] |= field.type << FieldTypeShift;
        descriptor[Offset::FieldSize] = field.size;
        setText(descriptor, field.name);
        if (!uploadSingleFieldDescriptor(descriptor))
            return false;
    }
    return true;
}

bool CAuditLog::uploadSingleFieldDescriptor(const Descriptor& descriptor)
{
    const auto upload = [&] { return DescribeBlackboxField(m_feeder, descriptor.size(), descriptor.data()); };
    int result = upload();
    if (result == InvalidHandleResult) {
        LOG_INFO("UploadFieldDescriptor: Invalid handle; calling InitFeeders");
        m_feeder = LostFeeder;
        if (allocateClass() && registerWithFeeder())
            result = upload();
    }
    return succeeded(result, "UploadFieldDescriptor: DescribeBlackboxField failed %1");
}

bool CAuditLog::setZqvqarnCode(CodeType code)
{
    return succeeded(SetBlackboxFeederCode(m_feeder, code), "SetBlackboxFeederCode failed %1");
}
