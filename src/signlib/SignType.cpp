/*
 * Maps the public signature-type codes onto TSignType, raising EU_ERROR_BAD_SIGN_TYPE for any
 * other code, and answers which additions each type needs. The needs nest: every type but
 * CAdES-BES needs a signature time-stamp, CAdES-C and CAdES-X Long need validation references, and
 * only X Long needs the values too.
 */
#include "signlib/SignType.h"

#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

namespace korvel::signlib {

TSignType SignTypeOfCode(std::uint32_t ACode)
{
    switch (ACode) {
    case EU_SIGN_TYPE_CADES_BES:
        return TSignType::CadesBes;
    case EU_SIGN_TYPE_CADES_T:
        return TSignType::CadesT;
    case EU_SIGN_TYPE_CADES_C:
        return TSignType::CadesC;
    case EU_SIGN_TYPE_CADES_X_LONG:
        return TSignType::CadesXLong;
    default:
        Fail(EU_ERROR_BAD_SIGN_TYPE, "unknown signature type");
    }
}

bool NeedsSignatureTimeStamp(TSignType AType)
{
    return AType != TSignType::CadesBes;
}

bool NeedsValidationReferences(TSignType AType)
{
    return AType == TSignType::CadesC || AType == TSignType::CadesXLong;
}

bool NeedsValidationValues(TSignType AType)
{
    return AType == TSignType::CadesXLong;
}

}  // namespace korvel::signlib
