#pragma once

// The manual update check's download: the installer the maker's web server offers, saved in the
// user's documents folder and made executable. It runs on a task of the shared pool, away from the
// window, and hands back what it found for the window's thread to act on.

#include <string>

namespace korvel {

struct TInstallerDownload {
    // The installer's file; "" when the documents folder could not be had.
    std::string Path;
    // True when the server answered 200 and the installer is saved.
    bool Found = false;
    // Why the download failed; "" when it did not.
    std::string Error;
};

// Fetches AURL into AName in the documents folder. Never raises: a failure is in Error.
TInstallerDownload DownloadInstaller(const std::string& AURL, const std::string& AName);

}  // namespace korvel
