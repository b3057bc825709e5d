#pragma once

#include <QString>

/// Proves that what came from a service-pack image is the maker's before it is run or installed.
///
/// Every operation returns Verified (0) or NotVerified (1), logs its reasons and prints nothing.
class CSecurityUtility
{
public:
    enum Result : int { Verified = 0, NotVerified = 1 };

    virtual ~CSecurityUtility() = default;

    /// Checks every firmware package (*.vqexe) and RPM package of the directory. A firmware package must
    /// be on the maker's digest list; an RPM package must be signed with a trusted key or be on that list.
    virtual int verifyComponents(QString directory) = 0;

    /// Checks that one RPM package carries a signature that verifies with a key of the host's rpm database.
    virtual int verifyComponent(QString packagePath) = 0;

    /// Checks the update manager that was copied into the directory.
    virtual int verifyZQVBRELOFiles(QString directory) = 0;

    /// Imports those of the maker's signing keys that the host's rpm database lacks.
    virtual int importKnownComponentKeys() = 0;

    /// Tells whether an RPM package's signature names one of the maker's keys; it does not verify it.
    virtual int checkComponentForKnownKey(QString packagePath) = 0;
};
