/*
 * Sets the target path first, then fetches the installer capped at MaxUpdateDownloadBytes, checks
 * it with ExtractInstaller under APolicy and writes it atomically as executable; any exception
 * becomes Error with Found false.
 */
#include "app/InstallerDownload.h"

#include "foundation/AtomicFile.h"
#include "foundation/HttpClient.h"
#include "foundation/ProgramFolders.h"

#include <exception>
#include <sstream>
#include <stdexcept>

namespace korvel {

TInstallerDownload DownloadInstaller(const std::string& AURL, const std::string& AName, const TUpdatePolicy& APolicy)
{
    TInstallerDownload result;
    try {
        const std::string folder = GetDocumentsFolder(true);
        if (folder.empty())
            throw std::runtime_error("немає папки документів користувача");
        result.Path = folder + AName;
        std::ostringstream answer;
        // When the fetch returns false, Found stays false and Error stays empty, while Path is
        // already set.
        if (!HttpGetToStream(AURL, answer, 0, MaxUpdateDownloadBytes))
            return result;
        const std::string installer = ExtractInstaller(answer.str(), APolicy);
        if (!WriteFileAtomically(result.Path, installer, 0755))
            throw std::runtime_error("не вдалося записати " + result.Path);
        result.Found = true;
    } catch (const std::exception& error) {
        result.Found = false;
        result.Error = error.what();
    }
    return result;
}

}  // namespace korvel
