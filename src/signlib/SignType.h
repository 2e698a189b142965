#pragma once

// The signature types the library makes, and the codes that name them.

#include <cstdint>

namespace korvel::signlib {

enum class TSignType {
    CadesBes,    // signed attributes only
    CadesT,      // CAdES-BES plus a time-stamp token over the signature value
    CadesC,      // CAdES-T plus references to the authority certificates and the status answer
    CadesXLong,  // CAdES-C plus those certificates and that answer themselves
};

// The type a "SignType" code asks for; an unknown code raises EU_ERROR_BAD_SIGN_TYPE.
TSignType SignTypeOfCode(std::uint32_t ACode);

bool NeedsSignatureTimeStamp(TSignType AType);
// Whether the signature carries what its validation needs: references (CAdES-C) or values too.
bool NeedsValidationReferences(TSignType AType);
bool NeedsValidationValues(TSignType AType);

}  // namespace korvel::signlib
