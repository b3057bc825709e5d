#pragma once

#include "logmatcher.h"
#include "productlog.h"
#include "securityutilitylinux.h"
#include "sim.h"

#include <gmock/gmock.h>

#include <string>
#include <utility>

inline const std::string Staging = "/var/tmp/staging";
inline const std::string Samples = "/sim/build/maker/samples";
inline const std::string MakersData = "/sim/build/maker/data";
inline const std::string KeyFile = "/opt/qarn/.GPGimportkeys";

inline std::string packagesOf(const std::string& edition)
{
    return "/srv/images/" + edition + ".iso/packages";
}

class VerifierTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CGlobal::setupCryptoLibraryFunctions(), 0);
        emptyStaging();
    }

    static void emptyStaging() { sim::shell("rm -rf " + Staging + " && mkdir " + Staging); }
    static void inStaging(const std::string& line) { sim::shell("cd " + Staging + " && " + line); }
    static QString staging(const std::string& name = {})
    {
        return QString::fromStdString(Staging + "/" + name);
    }

    /// What has been logged since the previous call.
    std::string newLog()
    {
        const std::string log = logText();
        return log.substr(std::exchange(m_logRead, log.size()));
    }

    CSecurityUtilityLinux verifier;

private:
    size_t m_logRead = 0;
};
