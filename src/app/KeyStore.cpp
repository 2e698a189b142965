/*
 * Binds the key store to one INI file and its section, picks the store's folder for each mode and
 * can seed a machine-wide store from a user's. The user store is created with mode 0600; the
 * shared one gets the shared file mode so that the service's group can use it.
 */
#include "app/KeyStore.h"

#include "foundation/ProgramFolders.h"
#include "foundation/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace korvel {
namespace {

constexpr mode_t UserStoreMode = 0600;
constexpr mode_t SharedStoreMode = SharedFileMode;

}  // namespace

TKeyStore::TKeyStore(const std::string& AFolder, bool AShared)
    : FFile(AFolder + FileBaseName, AShared ? SharedStoreMode : UserStoreMode)
{
}

std::string TKeyStore::GetKeyStoreFolder(bool AServiceClient)
{
    return AServiceClient ? GetProgramDataFolder() : GetAppDataFolder();
}

bool TKeyStore::CopyToShared(const std::string& AUserStore, const std::string& AShared)
{
    std::ifstream in(AUserStore, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // O_EXCL: a store that appears meanwhile is not replaced. The folder's set-group-ID bit gives the
    // file the service's group; the mode is set past the umask.
    TUniqueFd fd(::open(AShared.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, SharedStoreMode));
    if (fd.Get() < 0)
        return false;
    bool written = ::fchmod(fd.Get(), SharedStoreMode) == 0;
    // write may take fewer bytes than asked, so this loops until every byte is out; a zero or
    // failed write stops the loop.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t count = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        written = count > 0;
        done += written ? static_cast<std::size_t>(count) : 0;
    }
    written = written && ::fsync(fd.Get()) == 0;
    // The file was created here (O_EXCL), so a partly written copy is removed instead of being
    // left as a broken store.
    if (!written)
        ::unlink(AShared.c_str());
    return written;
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
