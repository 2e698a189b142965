#pragma once

// What a first start without settings tells the user. The channel needs the Redis server's address
// and password; when neither config.ini nor the build gives one, the log says which is missing and
// in which file to set it, once, instead of leaving the user with a connection that never comes.

#include <string>
#include <vector>

namespace korvel {

// The settings of the mode's Redis server that neither config.ini nor the build gives, each as the
// text that names it to the user (with its key); empty when the channel has what it needs.
std::vector<std::string> MissingServerSettings(bool ATestMode);

// The log lines for the user: config.ini absent or unreadable, the settings missing and where to
// set them (and the template to start from, when installed). Empty when nothing is missing.
std::vector<std::string> SettingsReport(bool ATestMode);

}  // namespace korvel
