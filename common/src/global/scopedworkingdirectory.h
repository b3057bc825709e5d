#pragma once

#include <QDir>
#include <QString>

/// Makes a folder the process's working directory until the end of the scope.
class ScopedWorkingDirectory
{
public:
    explicit ScopedWorkingDirectory(const QString& path)
        : m_previous(QDir::currentPath()), m_entered(QDir::setCurrent(path))
    {
    }

    ~ScopedWorkingDirectory()
    {
        if (m_entered)
            QDir::setCurrent(m_previous);
    }

    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

    /// False when the folder could not be entered; the working directory is then unchanged.
    [[nodiscard]] bool entered() const { return m_entered; }

private:
    QString m_previous;
    bool m_entered;
};
