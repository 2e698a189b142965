/*
 * Activation proves the key with ProveKey, then checks the proof in this order: a recorded
 * failure, a missing signer, a serial mismatch, an empty serial, then a serial that is already
 * active. Each failure is logged and turned into false, so the activation functions return
 * normally. Deactivation tells the Redis channel before it removes the serial from the active
 * keys.
 */
#include "app/KeyActivation.h"

#include "channel/RedisChannel.h"
#include "channel/SignEvent.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"

#include <stdexcept>

namespace korvel {

bool ActivateKey(TActiveKeys& AKeys, const TPrivateKey& APrivateKey, bool ACheckOnly, std::string& ASN,
                 TCertInfoRec& ACertInfo, TActivationMode AMode, std::string* AReason)
{
    return ActivateProvenKey(AKeys, ProveKey(APrivateKey), ACheckOnly, ASN, ACertInfo, AMode, AReason);
}

bool ActivateProvenKey(TActiveKeys& AKeys, TKeyProof AProof, bool ACheckOnly, std::string& ASN, TCertInfoRec& ACertInfo,
                       TActivationMode AMode, std::string* AReason)
{
    const std::string notLoaded = "ActivateKey: the key could not be loaded or did not sign; the log says why";
    try {
        if (!AProof.Failure.empty())
            throw std::runtime_error(AProof.Failure);
        if (!AProof.Signer) {
            if (AReason)
                *AReason = notLoaded;
            return false;
        }
        const TCertInfoRec& certificate = AProof.Signer->CertInfo();
        // An empty ASN accepts any key; a given one must equal the certificate's serial exactly,
        // untrimmed, while the emptiness check below trims it.
        if (!ASN.empty() && ASN != certificate.Serial)
            throw std::runtime_error("SN ключа не відповідає ключу, який був раніше доданий");
        if (Trim(certificate.Serial).empty())
            throw std::runtime_error("SN пустий");
        if (AKeys.Contains(certificate.Serial))
            throw std::runtime_error("Ключ " + certificate.Serial + " вже був активований");
        ASN = certificate.Serial;
        ACertInfo = certificate;
        if (ACheckOnly)
            return true;
        // In service-client mode the serial is marked with a null signer and nothing is announced,
        // because the service holds the key.
        if (AMode == TActivationMode::ServiceClient) {
            AKeys.Add(ASN, nullptr);
            return true;
        }
        // Checked and added under one lock: two activations of one key cannot both succeed.
        if (!AKeys.Add(ASN, AProof.Signer))
            throw std::runtime_error("Ключ " + ASN + " вже був активований");
        // The announcement comes only after the add succeeds, so a rejected duplicate sends
        // nothing.
        TRedisChannel::AddSubScribe(ASN, TSignEvent::GetActivateJson(false, AProof.Signature, false));
        return true;
    } catch (const std::exception& error) {
        TLog::Log("ActivateKey: " + std::string(error.what()));
        if (AReason)
            *AReason = "ActivateKey: " + std::string(error.what());
        return false;
    }
}

void DeactivateKey(TActiveKeys& AKeys, const std::string& ASN)
{
    if (!AKeys.Contains(ASN))
        return;
    TRedisChannel::Deactivate(ASN);
    AKeys.Remove(ASN);
}

void DeactivateAllKeys(TActiveKeys& AKeys)
{
    for (const std::string& serial : AKeys.Serials())
        DeactivateKey(AKeys, serial);
}

}  // namespace korvel
