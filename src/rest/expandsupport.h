#pragma once

#include <QJsonObject>
#include <QString>

struct RestReply;

/// Whether Wexo gives a collection's members whole when asked with "$expand=.". The service root may
/// tell, in ProtocolFeaturesSupported.ExpandQuery; a service that does not say is asked, and one that
/// answers 501, or 400 naming the query, is asked plainly for the rest of the run.
class ExpandSupport
{
public:
    /// A root that lists its protocol features decides; one that does not leaves it to the answers.
    void learnFromServiceRoot(const QJsonObject& root);
    /// Whether the answer to a query with "$expand" refuses the query itself; from then on it is not
    /// offered.
    bool learnFromAnswer(const RestReply& reply);
    bool isOffered() const { return m_support != Support::Refused; }

    static bool asksForExpand(const QString& uri);
    /// The URI without its "$expand" option, and without a "?" that is left alone.
    static QString withoutExpand(const QString& uri);

private:
    enum class Support { Unknown, Offered, Refused };
    Support m_support = Support::Unknown;
};
