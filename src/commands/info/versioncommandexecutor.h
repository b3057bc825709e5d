#pragma once

#include "commandexecutor.h"

/// Prints the version and build number; the short form leaves the product's name out.
class CVersionCommandExecutor : public CCommandExecutor
{
public:
    CVersionCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface, bool isShortForm);

    int execute() override;
    bool isCommandAllowed() override { return true; }

private:
    const bool isShortForm;
};
