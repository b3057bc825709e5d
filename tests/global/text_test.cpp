/*
 * Checks the text helpers with tables of inputs and expected results: shell quoting, file name
 * checks, masking of credentials, marker stripping and the mapping of return codes to message ids.
 * Quoting is judged by a real shell, the rest by comparing strings. The masking helpers differ in
 * where a secret ends, which depends on whether they get free text, separate arguments or a single
 * URI.
 */
#include "global.h"
#include "retcode.h"
#include "sim.h"
#include "textutil.h"

#include <gmock/gmock.h>

namespace {

TEST(Text, AQuotedWordReachesAProgramUnchanged)
{
    for (const std::string word : {"/plain/path-1.zip", "", "two words", "it's", "$(touch /tmp/x);`id`",
                                   "a\nb", "*", "~", "\\\"", "größe", "#", "trailing\n"}) {
        const std::string quoted = shellQuote(QString::fromStdString(word)).toStdString();
        // printf repeats its format for each argument, so a split word would show as an extra pair
        // of brackets and a lost empty word as a missing one. The closing argument keeps a
        // trailing newline away from the end of the output.
        EXPECT_EQ(sim::shell("printf '[%s]' first " + quoted + " last"), "[first][" + word + "][last]");
    }
}

TEST(Text, OnlyPlainNamesMayJoinAPath)
{
    // Only the exact names . and .. are special; names that merely start with dots are plain.
    for (const char* name : {"a.zip", "..a", ".hidden", "a b"})
        EXPECT_TRUE(isPlainFileName(name)) << name;
    for (const char* name : {"", ".", "..", "a/b", "/a", "a/"})
        EXPECT_FALSE(isPlainFileName(name)) << name;
    // System calls end a name at the NUL character, so this one would reach them as the parent
    // folder.
    EXPECT_FALSE(isPlainFileName(QString("..") + QChar(0)));
}

TEST(Text, SecretsAreMaskedAnywhereInAText)
{
    // Credentials reach up to the last @ before a slash or blank, so u:p@w@ is masked whole while
    // the @ in /x@y stays. Text that is already masked comes out unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"a=HTTP://u:p@w@h/x@y b=ftp://u:p@h", "a=HTTP://<********>h/x@y b=ftp://<********>h"},
        {"-set WexoPassword=a=b mode=x", "-set WexoPassword=<********> mode=x"},
        {"http://host:80/a@b, http://host mail@example", "http://host:80/a@b, http://host mail@example"},
        {"http://<********>host/a", "http://<********>host/a"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(maskSecrets(text).toStdString(), expected);

    // Here the bounds of each argument are known, so a secret with a blank in it is masked to its
    // end. The name of the password property matches in any case.
    EXPECT_EQ(
        maskedArguments({"-set", "wexopassword=two words", "uri=http://u:a b@h/", "mode=x"}).toStdString(),
        "-set wexopassword=<********> uri=http://<********>h/ mode=x");
}

TEST(Text, ABaselineUriLosesItsCredentialsAndKeepsItsScheme)
{
    // The whole text is one URI, so a blank does not end the credentials as it does in
    // maskSecrets. A leading uri= is dropped, and a path without a scheme is left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:pw@host:443/a.iso?x=1", "https://<********>host:443/a.iso?x=1"},
        {"HTTP://user:pw@host/a.iso", "HTTP://<********>host/a.iso"},
        {"http://user:p@ss word@host/https/a@b.iso", "http://<********>host/https/a@b.iso"},
        {"uri=http://user:pw@host", "http://<********>host"},
        {"http://host:80/a@b.iso", "http://host:80/a@b.iso"},
        {"/local/user:pw@a.iso", "/local/user:pw@a.iso"},
    };
    for (const auto& [given, expected] : cases) {
        QString uri = given;
        CGlobal::maskUsernameAndPassword(uri);
        EXPECT_EQ(uri.toStdString(), expected);
    }
    EXPECT_EQ(CGlobal::extractDORLOPathFromURI("http://host/images/a.iso"), "a.iso");
    EXPECT_EQ(CGlobal::extractDORLOPathFromURI("http://host/images/"), "");
}

TEST(Text, OnlyTheOutermostMarkersAreStripped)
{
    // The text runs from the first opening marker to the last closing one and is then trimmed.
    // Stopping at the first closing marker would give "a [<b".
    EXPECT_EQ(CGlobal::extractStringWithinSubstrings("[< a [<b>] >]", "[<", ">]"), "a [<b>]");
    EXPECT_FALSE(CGlobal::checkStringWithinSubstrings("[<  >]", "[<", ">]"));
}

TEST(RetCodes, HaveTheRegistrysMessageIds)
{
    // Codes without a message, such as 15 right below 16, give an empty id.
    const std::pair<int, const char*> cases[] = {{-1, ""},
                                                 {15, ""},
                                                 {16, "StateChangedInServerSettings"},
                                                 {32, ""},
                                                 {33, "Success"},
                                                 {73, "CompSecurityVerficationFailed"},
                                                 {75, ""},
                                                 {76, "WexoQueuedUpdatePending"},
                                                 {99, ""},
                                                 {102, "RebootCouldNotBeHonored"},
                                                 {103, ""}};
    for (const auto& [code, id] : cases) {
        EXPECT_EQ(convertRetCodeToMessageID(code).toStdString(), id);
        // A null QString also converts to an empty std::string, so the comparison above would not
        // notice one.
        EXPECT_FALSE(convertRetCodeToMessageID(code).isNull());
    }
}

} // namespace
