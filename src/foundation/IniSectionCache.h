#pragma once

// A parsed copy of one section of an INI file, for a file that is read far more often than it
// changes (config.ini is read several times per request). The copy is checked against the file at
// every read: by the file's identity (a writer replaces the file, so its inode changes), its size
// and its modification and change times (an editor may rewrite it in place). File times are coarse,
// so a change in the same tick as an earlier one could leave them as they were: a copy read less
// than a second after the file last changed is not trusted, and the file is read again. A change
// by any process is thus seen by the next read, as if the file were read every time.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class TIniSectionCache {
public:
    explicit TIniSectionCache(std::string ASection);
    ~TIniSectionCache();
    TIniSectionCache(const TIniSectionCache&) = delete;
    TIniSectionCache& operator=(const TIniSectionCache&) = delete;

    // The value of AKey (any case) in the section of AFileName as the file is now; nothing when the
    // file, the section or the key is absent or the file cannot be read.
    std::optional<std::string> Read(const std::string& AFileName, const std::string& AKey);
    // The values of AKeys, in their order, from one state of the file: one check where a read per
    // key would make one each, and no mix of an old value with a new one.
    std::vector<std::optional<std::string>> Read(const std::string& AFileName, const std::vector<std::string>& AKeys);

    struct TState {
        std::vector<std::optional<std::string>> Values;  // in the order of the keys asked for
        bool Protected = false;                          // the file read was one only root and we can change
    };
    // Read, with whether the file the values came from could be changed by another user.
    TState ReadState(const std::string& AFileName, const std::vector<std::string>& AKeys);

    struct TCopy;

private:
    std::shared_ptr<const TCopy> Current(const std::string& AFileName);

    std::string FSection;
    std::mutex FLock;
    std::shared_ptr<const TCopy> FCopy;
};

}  // namespace korvel
