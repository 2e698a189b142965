#pragma once

// The manual update check's download: the installer the maker's web server offers, held to the
// same checks as an update package (see UpdatePackage.h), then saved in the user's documents
// folder and made executable. It runs on a task of the shared pool, away from the
// window, and hands back what it found for the window's thread to act on.

#include "app/UpdatePackage.h"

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

// Fetches AURL and saves its installer as AName in the documents folder. Never raises: a failure,
// a refused answer included, is in Error, and nothing is saved then.
TInstallerDownload DownloadInstaller(const std::string& AURL, const std::string& AName, const TUpdatePolicy& APolicy);

}  // namespace korvel
