#include "global.h"
#include "logger.h"
#include "textutil.h"

#include <termios.h>
#include <unistd.h>

namespace {

constexpr int DeleteKey = 127;

/// Switches off the terminal's line editing and echo for a scope; without a terminal it does nothing.
class ScopedRawInput
{
public:
    ScopedRawInput() : m_isTerminal(::tcgetattr(STDIN_FILENO, &m_previous) == 0)
    {
        if (!m_isTerminal)
            return;
        termios raw = m_previous;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }

    ~ScopedRawInput()
    {
        if (m_isTerminal)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &m_previous);
    }

    ScopedRawInput(const ScopedRawInput&) = delete;
    ScopedRawInput& operator=(const ScopedRawInput&) = delete;

private:
    termios m_previous = {};
    bool m_isTerminal;
};

// Flushed at once, so that what was said before a child's output or a reboot is seen before it.
void writeToConsole(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

/// Applies one key to the line, and gives what shows that on a terminal.
QByteArray editLine(QByteArray& line, int key)
{
    if (key != DeleteKey)
        return line.append(static_cast<char>(key)).right(1);
    if (line.isEmpty())
        return {};
    line.chop(1);
    return "\b \b";
}

} // namespace

// Much of what Qarn prints holds text from Wexo, an image or a queued component, which must not reach
// root's terminal as escape sequences.
void CGlobal::printOnConsole(const QString& text, bool newline)
{
    const QByteArray bytes = printableText(text, LineBreaks::Keep).toUtf8();
    writeToConsole(newline ? bytes + '\n' : bytes);
}

void CGlobal::printOnConsoleT(const QString& text)
{
    printOnConsole(QTime::currentTime().toString("hh:mm:ss:zzz::") + text, /*newline=*/true);
}

int CGlobal::getch()
{
    const ScopedRawInput raw;
    return std::getchar();
}

QString CGlobal::getContentFromConsole(const QString& prompt, bool echo)
{
    // Held for the whole line, or a pasted password would be echoed between two reads.
    const ScopedRawInput raw;
    printOnConsole(prompt, /*newline=*/true);

    QByteArray line;
    for (int key = getch(); key != '\n' && key != EOF; key = getch()) {
        const QByteArray shown = editLine(line, key);
        if (echo)
            writeToConsole(shown);
    }
    writeToConsole("\n");
    return QString::fromLatin1(line);
}

QString CGlobal::getPassword(const QString& prompt)
{
    return getContentFromConsole(prompt.isEmpty() ? "Password: " : prompt, /*echo=*/false).trimmed();
}

void CGlobal::hexDump(const uchar* data, int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += QString::asprintf("%x ", data[i]);
    LOG_INFO(text);
}
