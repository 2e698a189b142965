// A detached signature is taken only from the pinned certificate and only over the very bytes it
// signs; signatures are made by OpenSSL's own tool, which shares no code with the checker.

#include "foundation/DetachedSignature.h"
#include "foundation/ExecutableFormat.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/TempDir.h"
#include "fixtures/TestCertificates.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder. FDir is declared before FCertificates, so the folder
// already exists when the certificates are created in it.
class DetachedSignatureTest : public ::testing::Test {
protected:
    // `openssl cms -sign` over AContent by AIdentity; AOptions adds to the command line.
    std::string Sign(const std::string& AContent, const test::CertificateFiles& AIdentity,
                     const std::vector<std::string>& AOptions = {"-outform", "DER"})
    {
        // Every call rewrites the same content and signature files. Calls must therefore run one
        // after another, and each result is read back before the next call overwrites it.
        test::WriteFileBytes(FDir.Path() / "content", AContent);
        // -binary keeps openssl from translating line endings, so the signature covers exactly the
        // bytes later handed to the checker.
        std::vector<std::string> args = {"cms",
                                         "-sign",
                                         "-binary",
                                         "-in",
                                         (FDir.Path() / "content").string(),
                                         "-signer",
                                         AIdentity.Certificate.string(),
                                         "-inkey",
                                         AIdentity.PrivateKey.string(),
                                         "-out",
                                         (FDir.Path() / "signature").string()};
        // Options go after the fixed arguments and replace the DER default entirely. A caller
        // passing its own options must repeat -outform DER if it wants DER, as the -nodetach case
        // does.
        args.insert(args.end(), AOptions.begin(), AOptions.end());
        const auto result = test::RunProcess("/usr/bin/openssl", args);
        // This is EXPECT rather than ASSERT because a fatal gtest assertion cannot be used in a
        // function that returns a value. A failed run is reported with openssl's standard error.
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        return test::ReadFileBytes(FDir.Path() / "signature");
    }

    test::TempDir FDir;
    test::TestCertificates FCertificates{FDir.Path()};
};

TEST_F(DetachedSignatureTest, OnlyThePinnedSignerOverTheSameBytesIsTaken)
{
    // Trusted is the identity whose certificate is pinned below. The self-signed identity plays a
    // signer that must be refused.
    const auto signer = FCertificates.For(test::ServerIdentity::Trusted);
    const auto stranger = FCertificates.For(test::ServerIdentity::SelfSigned);
    // The literal is split after \x7f so the hex escape does not swallow the following E and F.
    // The length 30 is the escape byte plus the 29 characters after it.
    const std::string program = std::string("\x7f"
                                            "ELF and the rest of a program",
                                            30);
    const std::string pinned = signer.Certificate.string();
    // Each case pairs content, a signature and a certificate path with whether
    // VerifyDetachedSignature must accept them. Only the DER and PEM signatures by the signer over
    // unchanged content expect true.
    const struct {
        const char* Name;
        std::string Content;
        std::string Signature;
        std::string Certificate;
        bool Taken;
    } cases[] = {
        {"DER by the signer", program, Sign(program, signer), pinned, true},
        {"PEM by the signer", program, Sign(program, signer, {"-outform", "PEM"}), pinned, true},
        {"other bytes", program + "x", Sign(program, signer), pinned, false},
        {"another signer", program, Sign(program, stranger), pinned, false},
        {"the content inside, not beside", program, Sign(program, signer, {"-outform", "DER", "-nodetach"}), pinned,
         false},
        {"no certificate file", program, Sign(program, signer), (FDir.Path() / "missing.pem").string(), false},
        {"no signature", program, "", pinned, false},
        {"not a signature", program, "0\x82\x01\x00garbage", pinned, false},
    };
    // The case name is streamed into each failure so a failing row can be told apart.
    for (const auto& each : cases)
        EXPECT_EQ(VerifyDetachedSignature(each.Content, each.Signature, each.Certificate), each.Taken) << each.Name;
}

// The file of the shared library this process loaded AAddress from.
std::string LoadedLibraryOf(const void* AAddress)
{
    // dladdr returns 0 when the address lies in no loaded object. A null file name is treated the
    // same way, and both cases throw.
    Dl_info info{};
    if (::dladdr(AAddress, &info) == 0 || info.dli_fname == nullptr)
        throw std::runtime_error("dladdr");
    return info.dli_fname;
}

TEST(ExecutableFormat, TakesOnlyAProgramForThisMachine)
{
    // The running test binary is the one input expected to pass, with an empty problem text. Most
    // other cases change one header field in a copy of it.
    const std::string own = test::ReadFileBytes("/proc/self/exe");
    std::string otherMachine = own;
    // The ELF header's e_machine field starts at offset EI_NIDENT + 2, that is 16 + 2 = 18.
    // Bumping its first byte names another machine.
    otherMachine[EI_NIDENT + 2] = static_cast<char>(otherMachine[EI_NIDENT + 2] + 1);
    std::string otherClass = own;
    // Swapping between the 32- and 64-bit class keeps the file ELF but gives it the other class.
    otherClass[EI_CLASS] = otherClass[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
    std::string object = own;
    // e_type is two bytes at offset EI_NIDENT. Setting the first to ET_REL and clearing the second
    // turns the program into a relocatable object.
    object[EI_NIDENT] = ET_REL;
    object[EI_NIDENT + 1] = 0;
    // The rows cover several failures. A 20-byte stub must be reported as not ELF. The bare
    // header, sizeof(Elf64_Ehdr) bytes, and the first 4096 bytes must both be reported as
    // incomplete. The libzip shared object, found through zip_open, must be reported as a library.
    const std::pair<std::string, std::string> cases[] = {
        {own, ""},
        {"", "порожній файл"},
        {"#!/bin/sh\n", "не є програмою ELF"},
        {own.substr(0, 20), "не є програмою ELF"},
        {object, "не є виконуваною програмою"},
        {otherMachine, "програма для іншої архітектури"},
        {otherClass, "програма для іншої архітектури"},
        {own.substr(0, sizeof(Elf64_Ehdr)), "неповна програма ELF"},
        {own.substr(0, 4096), "неповна програма ELF"},
        {test::ReadFileBytes(LoadedLibraryOf(reinterpret_cast<const void*>(&zip_open))), "бібліотека, а не програма"},
    };
    for (const auto& [bytes, problem] : cases)
        EXPECT_EQ(ElfExecutableProblem(bytes), problem) << bytes.substr(0, 8);
}

}  // namespace
}  // namespace korvel
