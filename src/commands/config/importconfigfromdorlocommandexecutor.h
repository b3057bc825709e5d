#pragma once

#include "configfileimporter.h"

/// IMPORTCONFIGFROMDORLO: applies the configuration file that the baseline's service pack carries beside
/// Qarn's own package. The installer runs it while Qarn updates itself.
class CImportConfigFromDORLOCommandExecutor : public CConfigFileImporter
{
public:
    CImportConfigFromDORLOCommandExecutor(bool isAutoMode, bool isSilent, CNAXOAdapter& naxoAdapter,
                                          CNAXOInterface& naxoInterface,
                                          QSharedPointer<CSetCommandExecutor> set);

    /// Failed after a refusal, the mounter's result when the image cannot be mounted, else as
    /// importFile(). An image that it has mounted is ejected whatever the outcome.
    int execute() override;

    /// True only while a self-update is installing.
    bool isCommandAllowed() override;

private:
    CNAXOAdapter& m_adapter;
};
