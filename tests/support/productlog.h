#pragma once

// For tests that link the product and look at what it logs.

#include "global.h"
#include "sim.h"

#include <gmock/gmock.h>

/// A test with the work tree and the global logger, as a command has them.
class LoggingTest : public testing::Test
{
protected:
    LoggingTest() { CGlobal::setAppSettings("qarn"); }
    ~LoggingTest() override { CGlobal::cleanUp(); }

    static std::string logText() { return sim::readFile(CGlobal::g_gLogFilepath.toStdString()); }
};
