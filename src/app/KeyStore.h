#pragma once

// The key store "Korvel.ini": section "KEY", one entry per key, named by its serial, holding the key
// record as one line of base64 JSON. The window, korvelctl and the companion service may write one
// store at once: each write re-reads the file and changes one entry under the writers' lock, and
// replaces the file atomically, so nobody's entry is lost and nobody reads half a file.

#include "foundation/IniFile.h"

#include <string>
#include <utility>
#include <vector>

namespace korvel {

class TKeyStore {
public:
    static constexpr const char* Section = "KEY";
    static constexpr const char* FileBaseName = "Korvel.ini";

    // The store in AFolder (ending in "/"). AShared: the machine-wide store, which the service's
    // group reads and writes; otherwise the user's own, readable by nobody else.
    TKeyStore(const std::string& AFolder, bool AShared);

    // The folder of the store for a mode, with a trailing "/": the machine-wide program-data folder
    // for a client of the service, the user's folder (made when missing) otherwise.
    static std::string GetKeyStoreFolder(bool AServiceClient);

    // Copies a user's store to AShared as a machine-wide store (group-writable), never replacing a
    // file already there. False when nothing was copied.
    static bool CopyToShared(const std::string& AUserStore, const std::string& AShared);

    const std::string& FileName() const { return FFile.FileName(); }
    // Every entry (name, raw value) in file order; none when the file is absent.
    std::vector<std::pair<std::string, std::string>> Entries() const;
    // Writes or replaces one entry, flushed to disk before returning. Raises "Unable to write to
    // <path>" when the store cannot be written.
    void WriteEntry(const std::string& ASN, const std::string& AValue) const;
    // Removes one entry; nothing when there is none.
    void RemoveEntry(const std::string& ASN) const;

private:
    TIniFile FFile;
};

}  // namespace korvel
