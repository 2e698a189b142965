/*
 * Stands in for a user: messages and questions go to the log, every question is answered No, and
 * every dialog returns its default or is cancelled.
 */
#include "service/ServiceUserInterface.h"

#include "foundation/Log.h"

namespace korvel {

void TServiceUserInterface::ShowMessage(const std::string& AText)
{
    TLog::Log(AText);
}

bool TServiceUserInterface::AskYesNo(const std::string& AText)
{
    // The logged text shows the answer given in place of the user.
    TLog::Log(AText + " (no)");
    return false;
}

std::string TServiceUserInterface::InputBox(const std::string&, const std::string&, const std::string& ADefault)
{
    return ADefault;
}

bool TServiceUserInterface::EditKeySettings(TPrivateKey&, const std::string&)
{
    return false;
}

}  // namespace korvel
