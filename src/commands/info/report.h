#pragma once

#include "hintent.h"

#include <QFile>
#include <QString>
#include <QStringList>

class CNAXOAdapter;
class CNAXOInterface;

/// The plain-text report: the status lines and, when the request state calls for it, the inventory
/// that the last stage or deploy left. It changes nothing on the management processor.
class CZQVToolsReport
{
public:
    /// With toFile the report replaces the content of that file, which is complete once this object
    /// is gone. A file that cannot be opened is logged, and the report dropped.
    CZQVToolsReport(CNAXOInterface& naxoInterface, CNAXOAdapter& naxoAdapter, const QString& fileName,
                    bool toFile);

    /// zenthraMode marks the offline environment, the only one with configuration tasks to show.
    /// A member that a namespace must have and lacks is a std::runtime_error.
    void printResults(bool zenthraMode);

private:
    enum FormatType { StagingResults = 0, DeploymentResults = 1 };

    // The status lines (report.cpp)
    void initializeReportContent();
    void readStatusFields(bool zenthraMode);
    QString readTaskStatus(bool zenthraMode);
    void readUpdateManager();
    void readBaseline();
    void readInstallationOptions();
    void readSchedule();
    void readSecurityMode();
    void displayStatusFields();
    bool hasAdditionalMessage(int code);
    bool hasInventoryToShow(FormatType& view);

    // What the user has to do next (reportadvice.cpp)
    void readUserAction(bool zenthraMode);
    QString adviceForQueue(int updateMode, const QString& resolution);
    /// True, with the advice untouched, when the registry has no resolution for a failed request.
    bool getUserActionNeededFromModeAndState(bool zenthraMode, QString& advice);
    bool hasRequestFailed();
    QString adviceForState();
    QString adviceBeforeStaging(const QString& mode, const QString& requestor);
    QString adviceWhileServiceActs();
    QString adviceWhilePendingReboot(const QString& mode);
    QString adviceWhileActivating(const QString& mode);
    static QString getResolutionForMessageID(const QString& messageId);

    // The inventory (reportinventory.cpp)
    /// False when there is no inventory.
    bool readInventoryReport(FormatType view);
    bool inventoryHas(const QString& member);
    bool copyInventoryFlag(const QString& member);
    bool copyInventoryText(const QString& member);
    bool copyInventoryCount(const QString& member);
    void copyInventoryList(const QString& member);
    void displayInventoryReport(FormatType view);
    void displayComponentsByType(FormatType view);
    static void createTypeList(const HIntentList& components, HIntentList& softwareAndDrivers,
                               HIntentList& firmware);
    void displayComponentList(const QString& title, const HIntentList& components, FormatType view);
    void displayFailedDependencies();
    /// A line for each of the members that the node has, labelled with the member's name.
    void displayMembers(const CHIntent& node, const QStringList& members);

    // Output (report.cpp)
    void printReportMessage(const QString& text);
    void displayOneLine(const QString& label, const QString& value);
    void displayOneLineComponentReport(const QString& label);

    CNAXOInterface& m_interface;
    CNAXOAdapter& m_adapter;
    CHIntent m_status; ///< A member for each StatusLabel.
    CHIntent m_inventory;
    QString m_requestStatus;
    const bool m_toFile;
    QFile m_file;
};
