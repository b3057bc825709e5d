/*
 * Gives the database tests their record classes, their access to the stored rows and their
 * fixtures. Part and Machine are registered during static initialisation, before a test runs.
 * WorkTreeTest prepares the settings and clears the connection pool afterwards, and DatabaseTest
 * adds a database on top. Expectations on stored rows go through the sqlite3 program, so they do
 * not rely on the record code that is being tested.
 */
#pragma once

#include "dbconnectionpool.h"
#include "global.h"
#include "qarnwexodetails.h"
#include "sim.h"

#include <gmock/gmock.h>

struct Part : CNodeClass<Part>
{
    static constexpr char ClassName[] = "Part";
    using CNodeClass::operator=;
    explicit Part(const QString& name = {})
    {
        amm("name", name);
        amm("parts", HIntentList());
        enableActiveRecord();
    }
};

/// A record with a member of every kind.
struct Machine : CNodeClass<Machine>
{
    static constexpr char ClassName[] = "Machine";
    using CNodeClass::operator=;
    explicit Machine(const QString& name = {}, int size = 0)
    {
        const Part board;
        amm("name", name);
        amm("size", size);
        amm("on", false);
        amm("load", 0.0);
        amm("tags", QStringList());
        amm("ports", QList<qlonglong>());
        amm("volts", QList<double>());
        amm("fans", QList<bool>());
        amm("board", &board);
        amm("disks", HIntentList());
        enableActiveRecord();
    }
};

// Being inline, each registration exists once in the program, however many test files include this
// header.
inline const CRegisterHelper<Part> partRegistration(Part::ClassName);
inline const CRegisterHelper<Machine> machineRegistration(Machine::ClassName);

// The version folder must match the running version; the migration tests choose older and newer
// folders relative to it.
inline const std::string DatabaseFile = "/var/tmp/qarn/2_3_6_0/qarn.pdb";

/// What the sqlite3 program answers.
inline std::string sql(const std::string& statements, const std::string& file = DatabaseFile)
{
    return sim::shell("sqlite3 " + sim::quote(file) + ' ' + sim::quote(statements));
}

// The action must not capture stdout itself, because googletest allows one capture at a time.
template <typename Action>
std::string outputOf(Action action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

/// Has a work tree and a logger, but no database yet.
class WorkTreeTest : public testing::Test
{
protected:
    void SetUp() override { CGlobal::setAppSettings("qarn"); }
    void TearDown() override
    {
        // The pool is a singleton, so without the reset its connections would carry over into the
        // next test.
        CDBConnectionPool::getInstance().reset();
        CGlobal::unInitializeQARNLogger();
    }
};

class DatabaseTest : public WorkTreeTest
{
protected:
    void SetUp() override
    {
        WorkTreeTest::SetUp();
        ASSERT_EQ(CGlobal::setDatabase(), 0);
    }
};
