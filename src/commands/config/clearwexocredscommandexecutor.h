#pragma once

#include "commandexecutor.h"

/// CLEARWEXOCREDS: removes the stored credentials of the management processor.
class CClearWEXOCredsCommandExecutor : public CCommandExecutor
{
public:
    CClearWEXOCredsCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                   CNAXOAdapter& naxoAdapter);

    /// Failed also when none were stored.
    int execute() override;

    /// False while a request is under way. execute() does not ask: the answer needs the processor, and
    /// credentials that it no longer accepts must be removable.
    bool isCommandAllowed() override;

private:
    CNAXOAdapter& m_naxoAdapter;
};
