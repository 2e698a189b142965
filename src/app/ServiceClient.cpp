#include "app/ServiceClient.h"

#include "foundation/Log.h"

namespace korvel {
namespace {

bool Refuse(const std::string& AWhat, const std::string& ASN, std::string& AAnswer)
{
    AAnswer = "the companion service is not available here";
    TLog::Log("Service (" + AWhat + " " + ASN + "): " + AAnswer);
    return false;
}

}  // namespace

bool TNoServiceClient::ActivateKey(const std::string& ASN, std::string& AAnswer)
{
    return Refuse("activate", ASN, AAnswer);
}

bool TNoServiceClient::DeactivateKey(const std::string& ASN, std::string& AAnswer)
{
    return Refuse("deactivate", ASN, AAnswer);
}

bool TNoServiceClient::DeleteKey(const std::string& ASN, std::string& AAnswer)
{
    return Refuse("delete", ASN, AAnswer);
}

void TNoServiceClient::SyncStateWithService()
{
    TLog::Log("Service (sync): the companion service is not available here");
}

}  // namespace korvel
