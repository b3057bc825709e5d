#pragma once

// A topic is one source file of this folder that gives the processor the resources, routes and simctl
// commands of one subject. A new one is declared here and called in addTopics().

namespace wexosim {

struct Processor;

void addServiceRoot(Processor& processor);
void addOperatorCommands(Processor& processor);
void addUpdateService(Processor& processor);
void addServer(Processor& processor);
void addProviders(Processor& processor);
void addAppliance(Processor& processor);
void addStoreCommands(Processor& processor);
void addPowerCommands(Processor& processor);
void addSyslogSink(Processor& processor);

inline void addTopics(Processor& processor)
{
    addServiceRoot(processor);
    addOperatorCommands(processor);
    addUpdateService(processor);
    addServer(processor);
    addProviders(processor);
    addAppliance(processor);
    addStoreCommands(processor);
    addPowerCommands(processor);
    addSyslogSink(processor);
}

} // namespace wexosim
