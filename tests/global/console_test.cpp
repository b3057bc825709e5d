/*
 * Checks how CGlobal reads from and writes to the console by replacing the process's own standard
 * input and capturing its output. A file serves for the editing rules, and a pseudo-terminal for
 * the echo, which only a terminal has.
 */
#include "global.h"
#include "sim.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

using namespace testing;

namespace {

TEST(Console, LinesAreEditedAndEchoedOnlyOnRequest)
{
    // \177 is the delete key. It has no effect at the start of a line, and later removes the b, so
    // "ac" remains; the echo wipes the b with backspace, blank, backspace. The last line ends with
    // the input instead of a line break.
    sim::writeFile("/tmp/typed", "\177ab\177c\n  secret \nunfinished");
    ASSERT_TRUE(std::freopen("/tmp/typed", "r", stdin));

    internal::CaptureStdout();
    // A braced list is evaluated from left to right, so the three calls take the three lines in
    // order. An empty prompt becomes "Password: ".
    const QStringList lines{CGlobal::getContentFromConsole("Name:", /*echo=*/true), CGlobal::getPassword(""),
                            CGlobal::getPassword("Größe:")};
    EXPECT_EQ(internal::GetCapturedStdout(), "Name:\nab\b \bc\nPassword: \n\nGröße:\n\n");
    EXPECT_EQ(lines.join('|').toStdString(), "ac|secret|unfinished");
}

TEST(Console, OnlyLineBreaksReachTheTerminalOfAllControlCharacters)
{
    // Tab and line feed pass. Escape, carriage return, delete, U+009B, which opens a control
    // sequence by itself, and the line separator U+2028 each become one question mark.
    const std::pair<const char*, const char*> cases[] = {
        {"a\x1b[2J\tb\r\x7f\u009b1m\u2028Größe\n\b", "a?[2J\tb???1m?Größe\n?\n"},
        // Overrides and isolates would reorder the rest of the line; the marks steer only neutral characters.
        {"\u202Efdp.exe\u202C \u2067a\u2069\u202A\u202B\u202D\u2066\u2068\u200F.",
         "?fdp.exe? ?a??????\u200F.\n"},
    };
    for (const auto& [text, shown] : cases) {
        internal::CaptureStdout();
        CGlobal::printOnConsole(QString::fromUtf8(text), /*newline=*/true);
        EXPECT_EQ(internal::GetCapturedStdout(), shown);
    }

    internal::CaptureStdout();
    CGlobal::printOnConsoleT("\x07");
    EXPECT_THAT(internal::GetCapturedStdout(), EndsWith("::?\n"));
}

TEST(Console, ATerminalDoesNotShowAPasswordAndIsRestored)
{
    int keyboard = -1;
    int terminal = -1;
    ASSERT_EQ(::openpty(&keyboard, &terminal, nullptr, nullptr, nullptr), 0);
    ::dup2(terminal, STDIN_FILENO);
    const auto echoes = [terminal] {
        termios settings = {};
        ::tcgetattr(terminal, &settings);
        return (settings.c_lflag & ECHO) != 0;
    };

    // Typing has to wait until the echo is off, or the terminal would show the letters before
    // getPassword() could prevent it.
    std::thread typist([&] {
        EXPECT_TRUE(sim::waitUntil([&] { return !echoes(); }));
        EXPECT_EQ(::write(keyboard, "secret\n", 7), 7);
    });
    EXPECT_EQ(CGlobal::getPassword("Password:"), "secret");
    typist.join();

    EXPECT_TRUE(echoes());
    ::fcntl(keyboard, F_SETFL, O_NONBLOCK);
    char shown = 0;
    // The read does not block, so -1 means that not one character was echoed.
    EXPECT_EQ(::read(keyboard, &shown, 1), -1);
}

} // namespace
