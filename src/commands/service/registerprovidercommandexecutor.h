#pragma once

#include "commandexecutor.h"

/// Registers Qarn as a provider on the management processor, over any earlier registration. It has no
/// keyword: other executors hold it.
class CRegisterProviderCommandExecutor : public CCommandExecutor
{
public:
    CRegisterProviderCommandExecutor(bool isAutoMode, bool isSilent, CNAXOAdapter& naxoAdapter,
                                     CNAXOInterface& naxoInterface);

    /// Ok; a registration that failed each time it was asked is a std::runtime_error.
    int execute() override;
    bool isCommandAllowed() override { return true; }

private:
    CNAXOAdapter& m_naxoAdapter;
};
