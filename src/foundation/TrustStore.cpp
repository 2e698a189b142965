#include "foundation/TrustStore.h"

#include "foundation/FileStamp.h"

#include <curl/curl.h>
#include <dirent.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace korvel {
namespace {

TTrustStorePtr Share(X509_STORE* AStore)
{
    X509_STORE_up_ref(AStore);
    return TTrustStorePtr(AStore);
}

TTrustStorePtr NewStore()
{
    TTrustStorePtr store(X509_STORE_new());
    if (!store)
        throw std::bad_alloc();
    // As the HTTP client sets up its own store: a trusted intermediate certificate is an anchor too.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

// The CA file and folder the HTTP client loads when told nothing else.
struct TClientDefaults {
    std::string CaFile;
    std::string CaFolder;
};

TClientDefaults ClientDefaults()
{
    TClientDefaults defaults;
    CURL* handle = curl_easy_init();
    if (!handle)
        throw std::bad_alloc();
    char* text = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &text) == CURLE_OK && text)
        defaults.CaFile = text;
    text = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CAPATH, &text) == CURLE_OK && text)
        defaults.CaFolder = text;
    curl_easy_cleanup(handle);
    return defaults;
}

// "5ed36f99.0": a certificate's link in a folder prepared for look-ups by subject name hash.
bool IsHashLinkName(const char* AName)
{
    int hexDigits = 0;
    while (std::isxdigit(static_cast<unsigned char>(AName[hexDigits])))
        ++hexDigits;
    return hexDigits == 8 && AName[8] == '.' && std::isdigit(static_cast<unsigned char>(AName[9]));
}

bool IsHashedFolder(const std::string& AFolder)
{
    DIR* folder = ::opendir(AFolder.c_str());
    if (!folder)
        return false;
    bool hashed = false;
    while (const dirent* entry = ::readdir(folder))
        if ((hashed = IsHashLinkName(entry->d_name)))
            break;
    ::closedir(folder);
    return hashed;
}

// What the system trusts, as the HTTP client would load it by default. The system's folder holds
// the same certificates as its CA file, each under its subject's hash: they are looked up there when
// a chain needs them, so only those few are ever parsed and kept. Without such a folder the CA file
// is read, once.
struct TSystemTrust {
    std::string Folder;
    TTrustStorePtr FileCertificates;
};

TSystemTrust LoadSystemTrust()
{
    const TClientDefaults defaults = ClientDefaults();
    TSystemTrust trust;
    if (!defaults.CaFolder.empty() && IsHashedFolder(defaults.CaFolder)) {
        trust.Folder = defaults.CaFolder;
        return trust;
    }
    if (defaults.CaFile.empty())
        return trust;
    trust.FileCertificates = NewStore();
    if (X509_STORE_load_file(trust.FileCertificates.get(), defaults.CaFile.c_str()) != 1)
        throw std::runtime_error("Не вдалося прочитати файл довірених сертифікатів системи " + defaults.CaFile);
    return trust;
}

// A store that trusts what the system trusts; the CA file's certificates are shared, not parsed again.
TTrustStorePtr NewSystemStore(const TSystemTrust& ASystem)
{
    TTrustStorePtr store = NewStore();
    if (!ASystem.Folder.empty() && X509_STORE_load_path(store.get(), ASystem.Folder.c_str()) != 1)
        throw std::runtime_error("Не вдалося прочитати папку довірених сертифікатів системи " + ASystem.Folder);
    if (ASystem.FileCertificates) {
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(ASystem.FileCertificates.get());
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
            if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
                X509_STORE_add_cert(store.get(), certificate);
    }
    return store;
}

// What the system trusts and the extra file's certificates.
TTrustStorePtr LoadWithExtraFile(const TSystemTrust& ASystem, const std::string& AExtraCaFile)
{
    TTrustStorePtr store = NewSystemStore(ASystem);
    if (X509_STORE_load_file(store.get(), AExtraCaFile.c_str()) != 1)
        throw std::runtime_error("Не вдалося прочитати файл довірених сертифікатів " + AExtraCaFile + " (TLS_CA_FILE)");
    return store;
}

// The extra file as it is now: its name and stamp.
struct TExtraFile {
    std::string Name;
    TFileStamp Stamp;

    bool operator==(const TExtraFile& AOther) const { return Name == AOther.Name && Stamp == AOther.Stamp; }
};

TExtraFile ExtraFileNow(const std::string& AName)
{
    return {AName, FileStampOf(AName).value_or(TFileStamp{})};
}

struct TStores {
    std::mutex Lock;
    std::optional<TSystemTrust> SystemTrust;
    TTrustStorePtr System;
    TExtraFile Extra;
    std::chrono::system_clock::time_point ExtraLoaded;
    TTrustStorePtr WithExtra;
};

// Never destroyed: a request may still run on another thread while the process ends.
TStores& Stores()
{
    static auto* const stores = new TStores;
    return *stores;
}

}  // namespace

void TTrustStoreRelease::operator()(x509_store_st* AStore) const
{
    X509_STORE_free(AStore);
}

TTrustStorePtr SharedTrustStore(const std::string& AExtraCaFile)
{
    TStores& stores = Stores();
    const TExtraFile extra = AExtraCaFile.empty() ? TExtraFile{} : ExtraFileNow(AExtraCaFile);
    std::lock_guard lock(stores.Lock);
    if (!stores.SystemTrust)
        stores.SystemTrust = LoadSystemTrust();
    if (AExtraCaFile.empty()) {
        if (!stores.System)
            stores.System = NewSystemStore(*stores.SystemTrust);
        return Share(stores.System.get());
    }
    if (!stores.WithExtra || !(stores.Extra == extra) || !SettledBefore(extra.Stamp, stores.ExtraLoaded)) {
        stores.WithExtra.reset();
        stores.ExtraLoaded = std::chrono::system_clock::now();
        stores.WithExtra = LoadWithExtraFile(*stores.SystemTrust, AExtraCaFile);
        stores.Extra = extra;
    }
    return Share(stores.WithExtra.get());
}

}  // namespace korvel
