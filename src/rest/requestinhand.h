#pragma once

#include <QJsonObject>
#include <QString>

/// The request that a run took up: the baseline URI in Settings and the request state beside it, as the run
/// read them when it took the request up, or as Qarn has written them since. A request that Wexo shows with
/// another URI, or with another state, is another request: no write of this run belongs to it. Held once a
/// run, by CNAXOInterface, through whose writer every write of the request passes.
///
/// Across runs the work tree keeps the URI for which Qarn last wrote a request state. A state beside another
/// URI is then an earlier request's, left there by a client that changed the URI alone: the new request has
/// not been staged, let alone deployed, and starts from Pending.
class CRequestInHand
{
public:
    /// Takes up the request that the members of Settings show, and forgets that one was replaced.
    void takeUp(const QJsonObject& settings);
    /// Holds no request any more: the next one taken up is that of a new run.
    void release() { *this = {}; }
    /// Whether a request has been taken up in this run.
    bool isTakenUp() const { return m_isTakenUp; }
    /// Whether the members of Settings show the request taken up: the same URI, and the same state without
    /// regard to case.
    bool isShownBy(const QJsonObject& settings) const;
    /// The request taken up is gone from Wexo, for the rest of the run.
    void noteReplaced() { m_isReplaced = true; }
    bool isReplaced() const { return m_isReplaced; }
    /// After Qarn wrote `sent` into Settings. A state among them is recorded as the state of the URI that
    /// Settings hold then (`settings`).
    void noteWritten(const QJsonObject& sent, const QJsonObject& settings);

    QString uri() const { return m_uri; }
    QString state() const { return m_state; }

    /// What tells one request from another across runs, in the records of the work tree: a digest of its
    /// baseline URI, since a URI may carry a password. Every road that asks whether a request is still the
    /// one it took up in an earlier run compares this.
    static QString identityOf(const QString& uri);

    /// Whether the state in Settings was written by Qarn for another URI than the one beside it now. Never
    /// for Pending and Idle, which are no work's, nor when Qarn has written no state yet.
    static bool isStateOfAnotherUri(const QJsonObject& settings);

private:
    bool m_isTakenUp = false;
    bool m_isReplaced = false;
    QString m_uri;
    QString m_state;
};
