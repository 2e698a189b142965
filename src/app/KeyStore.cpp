#include "app/KeyStore.h"

#include "foundation/ProgramFolders.h"

namespace korvel {
namespace {

constexpr mode_t UserStoreMode = 0600;
constexpr mode_t SharedStoreMode = 0660;

}  // namespace

TKeyStore::TKeyStore(const std::string& AFolder, bool AShared)
    : FFile(AFolder + FileBaseName, AShared ? SharedStoreMode : UserStoreMode)
{
}

std::string TKeyStore::GetKeyStoreFolder(bool AServiceClient)
{
    return AServiceClient ? GetProgramDataFolder() : GetAppDataFolder();
}

std::vector<std::pair<std::string, std::string>> TKeyStore::Entries() const
{
    return FFile.ReadSection(Section);
}

void TKeyStore::WriteEntry(const std::string& ASN, const std::string& AValue) const
{
    FFile.Write(Section, ASN, AValue);
}

void TKeyStore::RemoveEntry(const std::string& ASN) const
{
    FFile.DeleteKey(Section, ASN);
}

}  // namespace korvel
