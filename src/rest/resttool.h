#pragma once

#include "wexocredentials.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>

/// The external REST tool and its session. Session and payloads lie in a folder that only this process
/// knows and root can enter, so one process's logout never ends another's session. The caller holds
/// the REST lock.
class CRestTool
{
public:
    /// Logs in first when there is no session, and once more when the processor has forgotten it.
    /// RetCode::Ok or the tool's exit status; a failure has been logged.
    int run(const QStringList& arguments, const WexoCredentials& credentials, QByteArray& output);

    /// A file that goes with the object; null (logged) when it cannot be written.
    std::unique_ptr<QTemporaryFile> writePayload(const QByteArray& content);

    bool isLoggedIn() const { return m_isLoggedIn; }
    /// Ends the session and removes the folder. Without telling the processor, which is out of reach,
    /// when `tellProcessor` is false.
    void logout(bool tellProcessor = true);

private:
    bool makeFolder();
    int login(const WexoCredentials& credentials);
    int execute(const QStringList& arguments, const QByteArray& input, QByteArray& output);

    std::unique_ptr<QTemporaryDir> m_folder;
    bool m_isLoggedIn = false;
};
