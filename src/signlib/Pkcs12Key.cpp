/*
 * Opens a PKCS#12 container with the first of the caller's passwords that works and returns its
 * key material. Failures are sorted into bad format, damage, wrong password or no key. ReadPkcs12
 * checks the outer costs before any password is tried. With a MAC, MacPassword picks the password
 * by the MAC and Parse reads the bags with it. Without one, each password form is tried by reading
 * the bags until one succeeds.
 */
#include "signlib/Pkcs12Key.h"

#include "signlib/OpenSslErrors.h"
#include "signlib/Pkcs12Bags.h"
#include "signlib/Pkcs12CostCheck.h"
#include "signlib/Pkcs12GostMac.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

#include <openssl/err.h>

#include <optional>

namespace korvel::signlib {

namespace {

// PKCS12_parse treats a null password and an empty one as two; both are "no password" to us.
struct TPasswordForm {
    const char* Text;
    int Length;
};

std::vector<TPasswordForm> PasswordForms(const TKeyPasswords& APasswords)
{
    std::vector<TPasswordForm> forms;
    for (const TSecretText& password : APasswords) {
        // An empty password is tried both as "" and as nullptr: the passwords "" and "x" give the
        // forms ("",0), (nullptr,0) and ("x",1).
        forms.push_back({password.CStr(), password.Length()});
        if (password.Empty())
            forms.push_back({nullptr, 0});
    }
    return forms;
}

// The password whose MAC matches. Throws when none does.
TPasswordForm MacPassword(PKCS12& AContainer, const std::vector<TPasswordForm>& AForms)
{
    const bool gost = HasGostMac(AContainer);
    bool unsupported = false;
    for (const TPasswordForm& form : AForms) {
        ERR_clear_error();
        if (gost ? VerifyGostMac(AContainer, form.Text, form.Length)
                 : PKCS12_verify_mac(&AContainer, form.Text, form.Length) == 1)
            return form;
        // The call comes first so that it still runs after every failed form once unsupported is
        // already true.
        unsupported = TakeUnsupportedAlgorithmError() || unsupported;
    }
    if (unsupported)
        Fail(EU_ERROR_BAD_KEY_FORMAT, "unknown PKCS#12 integrity algorithm");
    // A password that opens the key is right whatever the MAC says: the container is damaged.
    for (const TPasswordForm& form : AForms) {
        ERR_clear_error();
        if (const auto material = ReadPkcs12Bags(AContainer, form.Text, form.Length); material && material->Key)
            Fail(EU_ERROR_KEY_DAMAGED, "PKCS#12 integrity check fails");
    }
    ERR_clear_error();
    Fail(EU_ERROR_BAD_PASSWORD, "wrong key password");
}

std::optional<TKeyMaterial> Parse(PKCS12& AContainer, const TPasswordForm& AForm)
{
    ERR_clear_error();
    return ReadPkcs12Bags(AContainer, AForm.Text, AForm.Length);
}

TKeyMaterial WithKey(TKeyMaterial AMaterial)
{
    // A container whose bags all decode but include no key bag reaches here with Key null.
    if (!AMaterial.Key)
        Fail(EU_ERROR_KEY_NOT_FOUND, "no private key in the container");
    return AMaterial;
}

}  // namespace

TKeyMaterial ReadPkcs12(PKCS12& AContainer, const TKeyPasswords& APasswords)
{
    RequirePkcs12OuterCostWithinCap(AContainer);
    const std::vector<TPasswordForm> forms = PasswordForms(APasswords);
    if (PKCS12_mac_present(&AContainer) == 1) {
        const TPasswordForm password = MacPassword(AContainer, forms);
        if (auto material = Parse(AContainer, password))
            return WithKey(std::move(*material));
        if (TakeUnsupportedAlgorithmError())
            Fail(EU_ERROR_BAD_KEY_FORMAT, "unknown PKCS#12 encryption");
        Fail(EU_ERROR_KEY_DAMAGED, "PKCS#12 contents do not decode");
    }
    // Without a MAC only decryption tells a wrong password.
    bool unsupported = false;
    for (const TPasswordForm& form : forms) {
        // Parse clears the error queue first, so TakeUnsupportedAlgorithmError sees only this
        // form's failure.
        if (auto material = Parse(AContainer, form))
            return WithKey(std::move(*material));
        unsupported = TakeUnsupportedAlgorithmError() || unsupported;
    }
    if (unsupported)
        Fail(EU_ERROR_BAD_KEY_FORMAT, "unknown PKCS#12 encryption");
    Fail(EU_ERROR_BAD_PASSWORD, "wrong key password");
}

}  // namespace korvel::signlib
