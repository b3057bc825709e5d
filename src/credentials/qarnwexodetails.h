#pragma once

#include "hintentinheritor.h"

/// The stored login of the management processor. There is at most one such record, found with
/// `findOne(ClassName, ok, WexoName, LocalWexo)`.
class CQARNWexoDetails : public CNodeClass<CQARNWexoDetails>
{
public:
    static constexpr char ClassName[] = "CQARNWexoDetails";

    /// The tag by which the record is found, and its one value.
    static constexpr char WexoName[] = "wexoname";
    static constexpr char LocalWexo[] = "localwexo";
    /// Unwraps the session key in the key file.
    static constexpr char Passphrase[] = "passphrase";
    static constexpr char Username[] = "username";
    /// Encrypted with the session key.
    static constexpr char Password[] = "password";
    static constexpr char ProviderType[] = "providertype";

    using CNodeClass::operator=;
    CQARNWexoDetails();
};

// Defined in the header because the linker drops an object file of a static library that nothing
// refers to, and code that finds the record by its class name refers to none.
inline const CRegisterHelper<CQARNWexoDetails> _member_CQARNWexoDetails(CQARNWexoDetails::ClassName);
