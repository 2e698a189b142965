/*
 * Answers the program's dialogs from preset values: the code word or the default for InputBox,
 * copied key settings, or a fixed answer. Messages are kept and echoed to standard error.
 */
#include "CommandLineUserInterface.h"

#include <iostream>

namespace korvel::cli {

void TCommandLineUserInterface::ShowMessage(const std::string& AText)
{
    FMessages.push_back(AText);
    std::cerr << AText << std::endl;
}

bool TCommandLineUserInterface::AskYesNo(const std::string& AText)
{
    if (FAnswer)
        return *FAnswer;
    std::cerr << AText << " [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Only "y", "Y" or "yes" count as yes; empty input or end of input means no.
    return answer == "y" || answer == "Y" || answer == "yes";
}

std::string TCommandLineUserInterface::InputBox(const std::string&, const std::string&, const std::string& ADefault)
{
    return FCodeWord.value_or(ADefault);
}

bool TCommandLineUserInterface::EditKeySettings(TPrivateKey& AKey, const std::string&)
{
    if (!FKeySettings)
        return false;
    AKey = *FKeySettings;
    return true;
}

}  // namespace korvel::cli
