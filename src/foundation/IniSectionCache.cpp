/*
 * Keeps one parsed section of an INI file and returns it while the file's current stamp equals the
 * stamp read with it; otherwise it parses the section again. Current compares and replaces the
 * copy under FLock. Each copy is immutable and handed out through a shared pointer, so a reader
 * keeps the copy it got even after another thread replaces it. Lookups lower-case the key,
 * matching the way the copy stores its keys.
 */
#include "foundation/IniSectionCache.h"

#include "foundation/FileStamp.h"
#include "foundation/IniFile.h"
#include "foundation/ProtectedFile.h"
#include "foundation/TextUtils.h"
#include "foundation/UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace korvel {

struct TIniSectionCache::TCopy {
    std::string FileName;
    TFileStamp Stamp;
    bool Trusted = false;
    bool Protected = false;
    std::unordered_map<std::string, std::string> Values;  // by lower-case key; the first of a key wins
};

namespace {

// The file's text and the stamp of what was read, from one open file.
bool ReadFile(const std::string& AFileName, std::string& AText, TFileStamp& AStamp, bool& AProtected)
{
    const TUniqueFd fd(::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid())
        return errno == ENOENT || errno == ENOTDIR;  // absent: a state like any other
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        return false;
    // The stamp and the text come from the same descriptor, so the stamp describes the bytes that
    // were read even if the name is replaced meanwhile.
    AStamp = FileStampOf(info);
    AProtected = IsProtectedFile(info);  // of the file read, not of a name that may be swapped meanwhile
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        AText.append(buffer, static_cast<std::size_t>(n));
    }
}

std::shared_ptr<const TIniSectionCache::TCopy> LoadCopy(const std::string& AFileName, const std::string& ASection)
{
    auto copy = std::make_shared<TIniSectionCache::TCopy>();
    copy->FileName = AFileName;
    std::string text;
    const bool read = ReadFile(AFileName, text, copy->Stamp, copy->Protected);
    // A failed read, or a copy read too soon after the file last changed, stays untrusted and is
    // reloaded at the next call.
    copy->Trusted = read && SettledBefore(copy->Stamp, std::chrono::system_clock::now());
    std::istringstream in(text);
    for (auto& [key, value] : TIniFile::ReadSection(in, ASection))
        copy->Values.try_emplace(AsciiLower(key), std::move(value));
    return copy;
}

}  // namespace

TIniSectionCache::TIniSectionCache(std::string ASection) : FSection(std::move(ASection))
{
}

TIniSectionCache::~TIniSectionCache() = default;

std::shared_ptr<const TIniSectionCache::TCopy> TIniSectionCache::Current(const std::string& AFileName)
{
    // The stamp is taken by name before the lock. When no stamp can be had, the cached copy is
    // never used.
    const std::optional<TFileStamp> now = FileStampOf(AFileName);
    std::lock_guard lock(FLock);
    if (now && FCopy && FCopy->Trusted && FCopy->FileName == AFileName && FCopy->Stamp == *now)
        return FCopy;
    // A copy kept for another file name is replaced as well, since FileName is part of the check.
    FCopy = LoadCopy(AFileName, FSection);
    return FCopy;
}

namespace {

std::optional<std::string> ValueOf(const TIniSectionCache::TCopy& ACopy, const std::string& AKey)
{
    const auto found = ACopy.Values.find(AsciiLower(AKey));
    if (found == ACopy.Values.end())
        return std::nullopt;
    return found->second;
}

}  // namespace

std::optional<std::string> TIniSectionCache::Read(const std::string& AFileName, const std::string& AKey)
{
    return ValueOf(*Current(AFileName), AKey);
}

std::vector<std::optional<std::string>> TIniSectionCache::Read(const std::string& AFileName,
                                                               const std::vector<std::string>& AKeys)
{
    return ReadState(AFileName, AKeys).Values;
}

TIniSectionCache::TState TIniSectionCache::ReadState(const std::string& AFileName,
                                                     const std::vector<std::string>& AKeys)
{
    // All keys are looked up in the one copy that a single Current call returns.
    const auto copy = Current(AFileName);
    TState state;
    state.Protected = copy->Protected;
    state.Values.reserve(AKeys.size());
    for (const std::string& key : AKeys)
        state.Values.push_back(ValueOf(*copy, key));
    return state;
}

}  // namespace korvel
