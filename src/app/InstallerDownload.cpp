#include "app/InstallerDownload.h"

#include "foundation/HttpClient.h"
#include "foundation/ProgramFolders.h"

#include <sys/stat.h>

#include <exception>
#include <stdexcept>

namespace korvel {

TInstallerDownload DownloadInstaller(const std::string& AURL, const std::string& AName)
{
    TInstallerDownload result;
    try {
        const std::string folder = GetDocumentsFolder(true);
        if (folder.empty())
            throw std::runtime_error("немає папки документів користувача");
        result.Path = folder + AName;
        result.Found = HttpGetToFile(AURL, result.Path);
        if (result.Found && ::chmod(result.Path.c_str(), 0755) != 0)
            throw std::runtime_error("не вдалося зробити виконуваним " + result.Path);
    } catch (const std::exception& error) {
        result.Found = false;
        result.Error = error.what();
    }
    return result;
}

}  // namespace korvel
