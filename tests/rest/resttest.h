/*
 * Gives the REST tests fixtures that act on a simulated Wexo through sim commands and then check
 * what the adapter and the interface make of it. A QarnRun stands for one process: it reads the
 * stored credentials when it is built, so two runs one after the other show what lasts between
 * them. AnySecurityState stores those credentials beforehand where its parameter calls for a
 * login.
 */
#pragma once

#include "global.h"
#include "logmatcher.h"
#include "naxointerface.h"
#include "productlog.h"
#include "simnamespaces.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* stream)
{
    *stream << '"' << text.toStdString() << '"';
}

inline const QString InstalledBin = "/opt/qarn/bin";

/// What one process of Qarn has of this layer.
struct QarnRun
{
    QarnRun() { adapter.readWexoCredentials(); }

    /// As at the start of a run.
    void sync()
    {
        interface.syncFromNAXO(true, true, true, true);
        interface.takeUpRequest();
    }

    CNAXOAdapter adapter{InstalledBin, /*zenthraMode=*/false, /*yrk10OrHigher=*/true};
    // Must stay below the adapter: members are built in the order of their declaration, and this
    // one is handed the adapter.
    CNAXOInterface interface {
        adapter, /*zenthraMode=*/false
    };
};

class RestTest : public LoggingTest
{
protected:
    RestTest()
    {
        EXPECT_EQ(CGlobal::setupCryptoLibraryFunctions(), RetCode::Ok);
        EXPECT_EQ(CGlobal::setDatabase(), RetCode::Ok);
    }

    static void fail(const std::string& method, const std::string& uriPattern, int status = 500)
    {
        sim::simctl({"fail", method, uriPattern, std::to_string(status)});
    }
    static void stopFailing() { sim::simctl({"fail", "off"}); }

    static void forgetRequests() { sim::simctl({"requests", "clear"}); }
    static int countRequests(const std::string& start)
    {
        const std::vector<std::string> all = sim::requests();
        // rfind from position 0 can match at the very start alone, which makes this a test for a
        // prefix.
        return std::count_if(all.begin(), all.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    static int openSessions()
    {
        return sim::resource("/redfish/v1/SessionService/Sessions/")["Members@odata.count"].asInt();
    }
};

/// Runs in the open security state, and with stored credentials in the two kinds of secured one.
class AnySecurityState : public RestTest, public testing::WithParamInterface<int>
{
protected:
    static constexpr int OpenState = 3;

    AnySecurityState()
    {
        if (GetParam() == OpenState)
            return;
        // The quotes and the space in the password must survive both storing and sending.
        sim::setSecurity(GetParam(), "admin:s3cret \"word\"");
        EXPECT_EQ(QarnRun().adapter.saveWexoCredentials("admin", "s3cret \"word\""), RetCode::Ok);
    }
};
