/*
 * Keeps the service token in the machine-wide folder. The service side reuses the token file only
 * when it is a regular file owned by the effective user, has no group-write or other-access bits,
 * and holds exactly 64 lowercase hex characters. Otherwise it replaces the file with a fresh
 * random token written atomically. Clients only read the file, and on both sides a non-empty AUTH
 * setting takes precedence over the token.
 */
#include "app/ServiceToken.h"

#include "foundation/AtomicFile.h"
#include "foundation/Param.h"
#include "foundation/ProgramFolders.h"
#include "foundation/UniqueFd.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace korvel {
namespace {

constexpr std::size_t TokenBytes = 32;
constexpr mode_t TokenMode = 0640;

std::string NewToken()
{
    std::array<unsigned char, TokenBytes> random{};
    // A short read counts as a failure, so no token is built from fewer than 32 random bytes.
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
        throw std::runtime_error("Токен служби: не вдалося отримати випадкові байти");
    static const char* const digits = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : random) {
        // Each byte becomes two hex digits, high nibble first; byte 0x3c gives "3c", so 32 bytes
        // give 64 characters.
        token += digits[byte >> 4];
        token += digits[byte & 0x0f];
    }
    return token;
}

bool IsWellFormed(const std::string& AToken)
{
    if (AToken.size() != TokenBytes * 2)
        return false;
    for (const char c : AToken)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The file's content when it can be read; AStat: what it is. Symbolic links are not followed.
bool ReadToken(const std::string& AFileName, std::string& AToken, struct stat& AStat)
{
    // O_NONBLOCK keeps a FIFO in the file's place from blocking the open, and fstat on the same
    // descriptor checks the very file that is read.
    const TUniqueFd fd(::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd || ::fstat(fd.Get(), &AStat) != 0 || !S_ISREG(AStat.st_mode))
        return false;
    // Room for 64 characters plus CR and LF; longer content is cut off at 66 bytes and then fails
    // the length check.
    std::array<char, TokenBytes * 2 + 2> buffer{};
    const ssize_t got = ::read(fd.Get(), buffer.data(), buffer.size());
    if (got < 0)
        return false;
    AToken.assign(buffer.data(), static_cast<std::size_t>(got));
    while (!AToken.empty() && (AToken.back() == '\n' || AToken.back() == '\r'))
        AToken.pop_back();
    return true;
}

}  // namespace

std::string ServiceTokenFileName()
{
    return GetProgramDataFolder() + "ServiceToken";
}

std::string EnsureServiceToken()
{
    const std::string fileName = ServiceTokenFileName();
    std::string token;
    struct stat status {};
    // Mask 0027 rejects a group-writable file and any permission for others; 0640 passes, while
    // 0660 and 0644 do not.
    if (ReadToken(fileName, token, status) && status.st_uid == ::geteuid() && (status.st_mode & 0027) == 0 &&
        IsWellFormed(token))
        return token;
    token = NewToken();
    // A file of another owner or a link in its place is replaced, not written through.
    ::unlink(fileName.c_str());
    if (!WriteFileAtomically(fileName, token + "\n", TokenMode))
        throw std::runtime_error("Токен служби: не вдалося записати " + fileName);
    return token;
}

std::string ReadServiceToken()
{
    std::string token;
    struct stat status {};
    // Any failure to read, or a malformed token, yields "".
    return ReadToken(ServiceTokenFileName(), token, status) && IsWellFormed(token) ? token : "";
}

std::string RequiredServiceAuthorization(const std::string& AToken)
{
    const std::string auth = TParam::GetAuth();
    return auth.empty() ? AToken : auth;
}

std::string ClientServiceAuthorization()
{
    const std::string auth = TParam::GetAuth();
    return auth.empty() ? ReadServiceToken() : auth;
}

}  // namespace korvel
