// korvel-ua-keys: writes a DSTU 4145 key in the forms the Ukrainian authorities issue, for trying
// them by hand (korvelctl sign --file ...) and for the fuzzers' seeds.
//
//   korvel-ua-keys SIGNER AGREEMENT OUT PASSWORD
//     SIGNER, AGREEMENT: folders holding key.pk8 and cert.der (DstuHelper make-key; AGREEMENT with
//     "agreement"); OUT gets one file per form.

#include "fixtures/UaKeyContainers.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

using namespace korvel::test;

std::string ReadBinary(const std::filesystem::path& AFile)
{
    // Reads the whole file as bytes into a string, and throws when the file cannot be opened.
    std::ifstream in(AFile, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + AFile.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::filesystem::path& AFile, const std::string& ABytes)
{
    // Replaces any existing file, then prints the path so the caller sees each form as it is
    // written.
    std::ofstream(AFile, std::ios::binary) << ABytes;
    std::cout << AFile.string() << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    // Exits with 2 when the count of arguments is wrong, and with 1 when any step below throws.
    if (argc != 5) {
        std::cerr << "usage: korvel-ua-keys SIGNER AGREEMENT OUT PASSWORD\n";
        return 2;
    }
    try {
        const std::filesystem::path signer = argv[1], agreement = argv[2], out = argv[3];
        const std::string password = argv[4];
        const std::string key = ReadBinary(signer / "key.pk8"), certificate = ReadBinary(signer / "cert.der");
        // The agreement folder supplies only the other key, which is used in the two-key
        // containers.
        const std::string otherKey = ReadBinary(agreement / "key.pk8");
        const std::string otherCertificate = ReadBinary(agreement / "cert.der");
        // The named-curve raw form is also the plaintext inside each encrypted container below.
        const std::string raw = RawDstuPrivateKeyInfo(key, UaCurveForm::Named);
        const std::string rawOther = RawDstuPrivateKeyInfo(otherKey, UaCurveForm::Named);
        std::filesystem::create_directories(out);
        // DER forms are followed directly by the DER certificate in the same file.
        Write(out / "raw-named.pk8", raw + certificate);
        Write(out / "raw-explicit-table.pem",
              PemText("PRIVATE KEY", RawDstuPrivateKeyInfo(key, UaCurveForm::ExplicitWithTable)) +
                  PemText("CERTIFICATE", certificate));
        Write(out / "raw-explicit-big-endian.pk8",
              RawDstuPrivateKeyInfo(key, UaCurveForm::Explicit, true) + certificate);
        Write(out / "gost-pbes2.dat", GostEncryptedKeyInfo(raw, password) + certificate);
        Write(out / "gost-pbes2.pem", PemText("ENCRYPTED PRIVATE KEY", GostEncryptedKeyInfo(raw, password)) +
                                          PemText("CERTIFICATE", certificate));
        // The agreement key comes first and the signer second in each two-key container.
        Write(out / "gost-two-keys.pfx", GostPkcs12({{rawOther, otherCertificate}, {raw, certificate}}, password));
        // Empty certificate strings give the containers their keys alone.
        Write(out / "gost-two-keys-no-certificates.pfx", GostPkcs12({{rawOther, ""}, {raw, ""}}, password));
        Write(out / "two-keys.jks", JksWithKeys({{rawOther, otherCertificate}, {raw, certificate}}, password));
        // The same raw key encrypted with AES, followed by the certificate.
        Write(out / "aes-raw.pk8", AesEncryptedKeyInfo(raw, password) + certificate);
        return 0;
    } catch (const std::exception& AError) {
        std::cerr << "korvel-ua-keys: " << AError.what() << "\n";
        return 1;
    }
}
