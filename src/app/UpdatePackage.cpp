#include "app/UpdatePackage.h"

#include "foundation/DetachedSignature.h"
#include "foundation/ExecutableFormat.h"
#include "foundation/ZipArchive.h"

#include <stdexcept>

namespace korvel {
namespace {

void CheckProgram(const TZipArchive& AArchive, const std::string& AEntryName, const std::string& ASignerCertFile)
{
    const auto program = AArchive.Read(AEntryName);
    if (!program)
        return;
    if (const std::string problem = ElfExecutableProblem(*program); !problem.empty())
        throw std::runtime_error(AEntryName + ": " + problem);
    if (ASignerCertFile.empty())
        return;
    const std::string signatureName = AEntryName + SignatureSuffix;
    const auto signature = AArchive.Read(signatureName);
    if (!signature)
        throw std::runtime_error(AEntryName + ": немає підпису " + signatureName);
    if (!VerifyDetachedSignature(*program, *signature, ASignerCertFile))
        throw std::runtime_error(AEntryName + ": підпис не підтверджено сертифікатом " + ASignerCertFile);
}

}  // namespace

void CheckUpdatePackage(std::string_view AZipBytes, const std::string& ASignerCertFile)
{
    const TZipArchive archive(AZipBytes);
    for (const TUpdateProgram& program : {UpdateService, UpdateProgram})
        CheckProgram(archive, program.EntryName, ASignerCertFile);
}

}  // namespace korvel
