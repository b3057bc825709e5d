// The least that a program like Qarn costs: Qt's start, and one child process.

#include <QCoreApplication>
#include <QProcess>

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    return QProcess::execute("/bin/true", {});
}
