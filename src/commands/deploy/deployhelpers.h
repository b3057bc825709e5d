#pragma once

#include "applicationservices.h"
#include "commandexecutor.h"

/// What a deployment calls on once the update manager has run. Within one command the deploy executor and
/// the deploy-finish executor share the same ones.
struct DeployHelpers
{
    CommandExecutorPtr reboot;
    CommandExecutorPtr registerService;
    CommandExecutorPtr verify;
    ApplicationServicesPtr application;
};
