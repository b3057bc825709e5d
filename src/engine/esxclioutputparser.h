#pragma once

#include <QHash>
#include <QString>

/// Result codes of one component installation. A firmware runner's exit status is one of them too.
namespace InstallResult {
constexpr int Installed = 0;
constexpr int RebootRequired = 1;
constexpr int NotChanged = 2;
constexpr int NotRequired = 3;
constexpr int Cancelled = 5;
constexpr int DependencyFailure = 6;
constexpr int Failed = 7;
/// No verdict was reached; for a bundle also that its signer is not trusted.
constexpr int Aborted = 100;
} // namespace InstallResult

/// Turns the console output of an installation into a result code and a message id.
class CEsxcliOutputParser
{
public:
    enum componentType : int { SoftwareBundle = 0, HardwareComponent = 1 };

    /// Returns 0 when the output was understood (it may still report a failure), 1 when it was not.
    /// Either way there is a result to fetch afterwards.
    int process(const QString& output, componentType type);

    /// Returns 1 and leaves the arguments alone unless process() has run since clearResults().
    int getDeployResults(int& resultCode, QString& messageId) const;

    /// Gives the message id of a hardware component's exit status.
    void calculateMessageId(int resultCode, QString& messageId);

    void clearResults();

private:
    int extractHeaderString();
    void extractAttributes();
    void calculateDeployResults();
    void judgeResultReport();
    void extractExitStatusAndCalculateMessageId();
    void calculateMessageId();
    void setResult(int resultCode, const QString& messageId);
    void setUnrecognised(const QString& reason);

    QString m_output;
    QString m_header;
    QHash<QString, QString> m_attributes;
    QString m_errorText;
    int m_resultCode = InstallResult::Aborted;
    QString m_messageId;
    bool m_resultsHeld = false;
};
