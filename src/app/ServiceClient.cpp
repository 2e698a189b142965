/*
 * Implements a client that refuses every service request: each key call sets the answer to one
 * fixed refusal text, logs it with the operation and key serial, and returns false, while
 * synchronisation only logs.
 */
#include "app/ServiceClient.h"

#include "foundation/Log.h"

namespace korvel {
namespace {

// Shared by the three key calls, so their answers and log lines differ only in the operation word
// and ASN.
bool Refuse(const std::string& AWhat, const std::string& ASN, std::string& AAnswer)
{
    AAnswer = "служба тут недоступна";
    TLog::Log("Служба (" + AWhat + " " + ASN + "): " + AAnswer);
    return false;
}

}  // namespace

bool TNoServiceClient::ActivateKey(const std::string& ASN, std::string& AAnswer)
{
    return Refuse("активація", ASN, AAnswer);
}

bool TNoServiceClient::DeactivateKey(const std::string& ASN, std::string& AAnswer)
{
    return Refuse("деактивація", ASN, AAnswer);
}

bool TNoServiceClient::DeleteKey(const std::string& ASN, std::string& AAnswer)
{
    return Refuse("видалення", ASN, AAnswer);
}

void TNoServiceClient::SyncStateWithService()
{
    TLog::Log("Служба (синхронізація): служба тут недоступна");
}

}  // namespace korvel
