/*
 * Checks how versions are read from file names: whether a package path asks for a rewrite, and
 * which versions and edition the files of a folder stand for. The rewrite answer is kept in static
 * state, so it has to be reset before each case.
 */
#include "global.h"
#include "sim.h"

#include <gmock/gmock.h>

namespace {

TEST(Versions, OnlyANewerBuildOfTheSameVersionIsARewrite)
{
    // Build 31 of 2.3.6 counts as newer and build 30 does not. Only the file name matters, not the
    // folder qarn-9.
    const std::pair<const char*, bool> cases[] = {
        {"/qarn-9/qarn-2.3.6-31.linux.x86_64.rpm", true},
        {"qarn-2.3.6-30.linux.x86_64.rpm", false},
        {"qarn-2.3.7-31.linux.x86_64.rpm", false},
        {"qarn-2.3.6x-31.linux.x86_64.rpm", false},
        {"qarn-2.3.6-31.rpm", false},
        {"other-2.3.6-31.linux.rpm", false},
    };
    for (const auto& [path, rewrite] : cases) {
        CGlobal::resetQARNRewriteFlag();
        EXPECT_EQ(CGlobal::isQARNRewriteRequested(path), rewrite) << path;
        // On its own, build 99 would be a rewrite, but the first answer stands until the reset.
        EXPECT_EQ(CGlobal::isQARNRewriteRequested("qarn-2.3.6-99.linux.rpm"), rewrite)
            << "kept after " << path;
    }
}

TEST(Versions, TheEditionFollowsFromTheBuildFiles)
{
    // Only lower-case brelo files lead to 70; zqvbrelo files give a version but 71. The versions
    // come out sorted, 760 before 810, whatever the order of creation.
    const std::tuple<std::string, const char*, int> cases[] = {
        {"readme.txt", "", 71},
        {"zqvbrelo799_b1.txt", "799", 71},
        {"brelo800_b1.txt", "800", 70},
        {"brelo810_b2.txt brelo760_b1.TXT", "760 810", 70},
        {"BRELO820_b1.txt x_brelo820_b1.txt", "", 71},
    };
    for (const auto& [files, fields, edition] : cases) {
        sim::shell("rm -rf /tmp/staged; mkdir /tmp/staged; cd /tmp/staged; touch " + files);
        // The old entry must be gone even if no file matches.
        QStringList versions{"stale"};
        EXPECT_EQ(CGlobal::readBRELOVersion("/tmp/staged", versions), edition) << files;
        EXPECT_EQ(versions.join(' ').toStdString(), fields);
    }
}

} // namespace
