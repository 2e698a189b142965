/*
 * Validates update packages before use. A zip package's manifest is required when a signer
 * certificate is set and must then verify against it. A manifest, when present, must name a
 * version newer than the running one and give a matching SHA-256 for every other entry. Service
 * and program entries that are present must pass the executable check. ExtractInstaller accepts a
 * bare installer program when no signer is set and the bytes lack a zip signature; otherwise it
 * takes the installer out of a checked archive.
 */
#include "app/UpdatePackage.h"

#include "app/UpdatePackageManifest.h"
#include "foundation/DetachedSignature.h"
#include "foundation/Digests.h"
#include "foundation/ExecutableFormat.h"
#include "foundation/TextUtils.h"
#include "foundation/ZipArchive.h"

#include <optional>
#include <stdexcept>

namespace korvel {
namespace {

// The signature entry's name is the manifest's name followed by the signature suffix.
const std::string ManifestSignatureEntry = std::string(ManifestEntry) + SignatureSuffix;

void CheckProgram(const std::string& AEntryName, const std::string& AProgram)
{
    if (const std::string problem = ElfExecutableProblem(AProgram); !problem.empty())
        throw std::runtime_error(AEntryName + ": " + problem);
}

void CheckProgramEntry(const TZipArchive& AArchive, const std::string& AEntryName)
{
    // An absent program entry is skipped; only the entries present are checked.
    if (const auto program = AArchive.Read(AEntryName))
        CheckProgram(AEntryName, *program);
}

// The manifest when the package has one; with a signer set it must have one, signed by the signer.
std::optional<TUpdatePackageManifest> ReadManifest(const TZipArchive& AArchive, const TUpdatePolicy& APolicy)
{
    const auto text = AArchive.Read(ManifestEntry);
    // The signature is verified over the raw manifest text, before that text is parsed.
    if (!APolicy.SignerCertFile.empty()) {
        if (!text)
            throw std::runtime_error(std::string("немає маніфесту ") + ManifestEntry);
        const auto signature = AArchive.Read(ManifestSignatureEntry);
        if (!signature)
            throw std::runtime_error(std::string(ManifestEntry) + ": немає підпису " + ManifestSignatureEntry);
        if (!VerifyDetachedSignature(*text, *signature, APolicy.SignerCertFile))
            throw std::runtime_error(std::string(ManifestEntry) + ": підпис не підтверджено сертифікатом " +
                                     APolicy.SignerCertFile);
    }
    // Without a signer a package may omit the manifest, and its entries then go unhashed.
    if (!text)
        return std::nullopt;
    try {
        return ParseUpdatePackageManifest(*text);
    } catch (const std::exception& error) {
        // Prefixes parse errors with the manifest's entry name so the message points at the file.
        throw std::runtime_error(std::string(ManifestEntry) + ": " + error.what());
    }
}

// Every entry but the manifest and its signature is listed with its hash, and every listed file is there.
void CheckListedFiles(const TZipArchive& AArchive, const TUpdatePackageManifest& AManifest)
{
    std::size_t listed = 0;
    for (std::uint64_t i = 0; i < AArchive.EntryCount(); ++i) {
        const std::string name = AArchive.EntryName(i);
        // The manifest and its signature are recognised case-insensitively and are not hashed.
        if (SameTextAscii(name, ManifestEntry) || SameTextAscii(name, ManifestSignatureEntry))
            continue;
        const auto digest = AManifest.Sha256.find(name);
        if (digest == AManifest.Sha256.end())
            throw std::runtime_error(name + ": немає в маніфесті");
        if (Sha256Hex(AArchive.Extract(i)) != digest->second)
            throw std::runtime_error(name + ": SHA-256 не збігається з маніфестом");
        ++listed;
    }
    // Each counted entry matched a manifest key, so a smaller count means a listed file is
    // missing; a manifest of three files and two entries fails.
    if (listed != AManifest.Sha256.size())
        throw std::runtime_error("у пакеті немає файлу, названого в маніфесті");
}

void CheckNewer(const TUpdatePackageManifest& AManifest, const TUpdatePolicy& APolicy)
{
    // An equal version is refused as well as an older one.
    if (CompareVersions(AManifest.Version, APolicy.RunningVersion) <= 0)
        throw std::runtime_error("версія пакета " + AManifest.Version + " не новіша за поточну " +
                                 APolicy.RunningVersion);
}

std::string CheckArchive(const TZipArchive& AArchive, const TUpdatePolicy& APolicy)
{
    const auto manifest = ReadManifest(AArchive, APolicy);
    if (manifest) {
        CheckNewer(*manifest, APolicy);
        CheckListedFiles(AArchive, *manifest);
    }
    // "" when a package without a signer has no manifest.
    return manifest ? manifest->Version : "";
}

bool LooksLikeZip(std::string_view ABytes)
{
    // Accepts the local-file-header signature or the end-of-archive record that begins an empty
    // zip.
    return ABytes.starts_with("PK\x03\x04") || ABytes.starts_with("PK\x05\x06");
}

}  // namespace

std::string CheckUpdatePackage(std::string_view AZipBytes, const TUpdatePolicy& APolicy)
{
    const TZipArchive archive(AZipBytes);
    const std::string version = CheckArchive(archive, APolicy);
    for (const TUpdateProgram& program : {UpdateService, UpdateProgram})
        CheckProgramEntry(archive, program.EntryName);
    return version;
}

std::string ExtractInstaller(std::string_view AAnswer, const TUpdatePolicy& APolicy)
{
    // The raw path is only open when no signer is set; with a signer even bare bytes go through
    // archive parsing.
    if (APolicy.SignerCertFile.empty() && !LooksLikeZip(AAnswer)) {
        CheckProgram(UpdateInstaller.EntryName, std::string(AAnswer));
        return std::string(AAnswer);
    }
    const TZipArchive archive(AAnswer);
    CheckArchive(archive, APolicy);
    auto installer = archive.Read(UpdateInstaller.EntryName);
    if (!installer)
        throw std::runtime_error(std::string("у пакеті немає ") + UpdateInstaller.EntryName);
    CheckProgram(UpdateInstaller.EntryName, *installer);
    return std::move(*installer);
}

}  // namespace korvel
