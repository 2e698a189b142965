#include "app/ServiceTransport.h"

#include "foundation/HttpRequest.h"
#include "foundation/Param.h"

namespace korvel {
namespace {

constexpr long StatusOk = 200;
const std::string JsonType = "application/json";

void SetCommonHeaders(THttpRequest& ARequest)
{
    ARequest.SetAccept(JsonType);
    ARequest.AddHeader("Content-Type: " + JsonType);
    if (const std::string auth = TParam::GetAuth(); !auth.empty())
        ARequest.AddHeader("authorization: " + auth);
    ARequest.SetResponseTimeout(ServiceResponseTimeout);
}

bool Perform(THttpRequest& ARequest, std::string& AAnswer)
{
    AAnswer.clear();
    const long status = ARequest.Perform([&AAnswer](std::string_view APiece) {
        AAnswer.append(APiece);
        return true;
    });
    return status == StatusOk;
}

}  // namespace

bool ServiceGet(const std::string& AURL, std::string& AAnswer)
{
    THttpRequest request(AURL);
    SetCommonHeaders(request);
    return Perform(request, AAnswer);
}

bool ServiceSend(bool ADelete, const std::string& AURL, std::string& AAnswer)
{
    THttpRequest request(AURL);
    SetCommonHeaders(request);
    if (ADelete)
        request.SetDelete();
    else
        request.SetEmptyPost();
    return Perform(request, AAnswer);
}

}  // namespace korvel
