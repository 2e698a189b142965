// Signatures per second through the signing library's EUCtxSignData (CAdES-BES, content inside,
// certificate included) and EUCtxSignHashValue, beside the bare OpenSSL signature of the same data
// (EVP_DigestSign, SHA-256) or of the same hash value (EVP_PKEY_sign) with the same key, measured in
// the same run for P-256 and RSA-2048 keys; the ratio is the library's rate over the bare one. The
// gap is what the CMS structure, its attributes and the encoding cost. The bare DSTU 4145 signature
// and verification (GOST 34.311 hash of the data, the named curves m = 257 and 431) follow, each
// beside the bare P-256 signature or verification of the same data measured in the same rounds,
// and the GOST 34.311 hash's throughput. Times are the processor time of the measuring thread, so
// that other work on a busy machine counts for neither side.

#include "fixtures/TempDir.h"
#include "fixtures/TestKeys.h"
#include "signlib/PrivateKeyContext.h"
#include "signlib/SignLibrary.h"
#include "signlib/dstu/DstuSignature.h"
#include "signlib/dstu/GostHash.h"

#include "BenchOptions.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <time.h>

namespace korvel::bench {
namespace {

// Untimed signatures before each measurement, so the first calls' one-off costs stay out of the
// rate.
constexpr std::size_t WarmUpSignatures = 20;
// The DSTU 4145 rows and their P-256 counterparts are measured in turn this many times; each row
// gives its median.
constexpr std::size_t DstuRounds = 3;
// Needed ratio of P-256 seconds over DSTU-257 seconds: 0.80 allows DSTU-257 to take at most 1 /
// 0.80 = 1.25 times as long.
constexpr double DstuLimit = 0.80;
// In megabytes of 10^6 bytes per second, matching GostHashThroughput.
constexpr double GostHashLimitMBps = 100;
// One piece of 1048576 bytes per Update call.
constexpr std::size_t GostHashChunk = 1 << 20;

// Defaults used when an option is absent.
struct TOptions {
    std::size_t Count = 1000;
    std::size_t DataBytes = 256;
    std::size_t GostMegabytes = 64;
    std::string Only;  // "" for every row
};

const char* Usage = "usage: korvel_sign_bench [--count N] [--data BYTES] [--gost-mb N] [--only p256|rsa|dstu]\n"
                    "  --count    signatures per row (default 1000)\n"
                    "  --data     bytes of data signed (default 256)\n"
                    "  --gost-mb  megabytes through the GOST 34.311 hash (default 64)\n"
                    "  --only     just the rows of one kind of key (to profile them)\n";

// Each option must be a positive number, and --only must name one of the three kinds. Anything
// else, including another --only value, returns false to ForEachOption.
TOptions ParseOptions(int AArgc, char** AArgv)
{
    TOptions options;
    bench::ForEachOption(AArgc, AArgv, Usage, [&](const std::string& AName, const std::string& AValue) {
        if (AName == "--count")
            options.Count = bench::PositiveNumber(AValue, Usage);
        else if (AName == "--data")
            options.DataBytes = bench::PositiveNumber(AValue, Usage);
        else if (AName == "--gost-mb")
            options.GostMegabytes = bench::PositiveNumber(AValue, Usage);
        else if (AName == "--only" && (AValue == "p256" || AValue == "rsa" || AValue == "dstu"))
            options.Only = AValue;
        else
            return false;
        return true;
    });
    return options;
}

// One signature; false when it failed.
using TSignOnce = std::function<bool()>;

// Failures counted and the thread's processor seconds of the timed loop only; warm-up is in
// neither.
struct TRate {
    std::size_t Failures = 0;
    double Seconds = 0;
};

// CLOCK_THREAD_CPUTIME_ID counts only the time this thread ran, so waiting and other threads' work
// are left out.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Warm-up results are ignored. In the timed loop a failed signature still costs its time and adds
// to Failures.
TRate Measure(const TSignOnce& ASign, std::size_t ACount)
{
    for (std::size_t i = 0; i < WarmUpSignatures; ++i)
        ASign();
    TRate rate;
    const double start = ThreadSeconds();
    for (std::size_t i = 0; i < ACount; ++i)
        rate.Failures += ASign() ? 0 : 1;
    rate.Seconds = ThreadSeconds() - start;
    return rate;
}

// Met when ARatio is at least ALimit, so 0.85 against 0.80 is met.
void PrintTarget(const std::string& AName, double ARatio, double ALimit)
{
    std::printf("target  %-50s ratio %.2f  limit >= %.2f  %s\n", AName.c_str(), ARatio, ALimit,
                ARatio >= ALimit ? "met" : "NOT MET");
}

// Per second is ACount / Seconds and mean is Seconds * 1e6 / ACount: 1000 signatures in 0.5 s
// print 2000.0 and 500.0. A ratio is printed only when positive, so baseline rows pass 0.
void PrintRow(const char* AKey, const char* APath, std::size_t ACount, const TRate& ARate, double ARatio = 0)
{
    std::printf("%-9s %-20s %8zu %9.3f %11.1f %10.1f", AKey, APath, ACount, ARate.Seconds, ACount / ARate.Seconds,
                ARate.Seconds * 1e6 / ACount);
    if (ARatio > 0)
        std::printf(" %7.2fx", ARatio);
    std::printf("\n");
}

// The closure holds references to AKey and AData, which must outlive it; Run keeps both alive
// through Measure. The signature buffer is freed after each call.
TSignOnce LibrarySignature(signlib::TPrivateKeyContext& AKey, const std::string& AData)
{
    return [&AKey, &AData] {
        unsigned char* sign = nullptr;
        unsigned long length = 0;
        const unsigned long code =
            EUCtxSignData(&AKey, EU_SIGN_ALGO_DEFAULT, reinterpret_cast<const unsigned char*>(AData.data()),
                          AData.size(), false, true, &sign, &length);
        std::free(sign);
        return code == EU_ERROR_NONE;
    };
}

TSignOnce LibraryHashSignature(signlib::TPrivateKeyContext& AKey, const std::vector<unsigned char>& AHash)
{
    return [&AKey, &AHash] {
        unsigned char* sign = nullptr;
        unsigned long length = 0;
        const unsigned long code =
            EUCtxSignHashValue(&AKey, EU_SIGN_ALGO_DEFAULT, AHash.data(), AHash.size(), true, &sign, &length);
        std::free(sign);
        return code == EU_ERROR_NONE;
    };
}

// Each call makes a new digest context and a buffer of EVP_PKEY_get_size bytes. It counts as
// success only when every step returns 1.
TSignOnce RawSignature(EVP_PKEY* AKey, const std::string& AData)
{
    return [AKey, &AData] {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::vector<unsigned char> signature(EVP_PKEY_get_size(AKey));
        std::size_t length = signature.size();
        return context != nullptr && EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, AKey) == 1 &&
               EVP_DigestSign(context.get(), signature.data(), &length,
                              reinterpret_cast<const unsigned char*>(AData.data()), AData.size()) == 1;
    };
}

// The bare signature of a SHA-256 value: PKCS #1 v1.5 or ECDSA over the given hash.
TSignOnce RawHashSignature(EVP_PKEY* AKey, const std::vector<unsigned char>& AHash)
{
    // A new key context per call; SHA-256 is set as the signature digest before the 32-byte value
    // is signed.
    return [AKey, &AHash] {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(AKey, nullptr),
                                                                            &EVP_PKEY_CTX_free);
        std::vector<unsigned char> signature(EVP_PKEY_get_size(AKey));
        std::size_t length = signature.size();
        return context != nullptr && EVP_PKEY_sign_init(context.get()) == 1 &&
               EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
               EVP_PKEY_sign(context.get(), signature.data(), &length, AHash.data(), AHash.size()) == 1;
    };
}

// The buffer starts at EVP_MAX_MD_SIZE and is trimmed to the length written, 32 for SHA-256.
std::vector<unsigned char> Sha256Of(const std::string& AData)
{
    std::vector<unsigned char> hash(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(AData.data(), AData.size(), hash.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    hash.resize(length);
    return hash;
}

// Signs once up front, throwing if that fails, and trims the signature to its real length. The
// shared pointer lets copies of the std::function share it; each call only verifies. AData is held
// by reference.
TSignOnce RawVerification(EVP_PKEY* AKey, const std::string& AData)
{
    auto signature = std::make_shared<std::vector<unsigned char>>(EVP_PKEY_get_size(AKey));
    std::size_t length = signature->size();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> signer(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!signer || EVP_DigestSignInit(signer.get(), nullptr, EVP_sha256(), nullptr, AKey) != 1 ||
        EVP_DigestSign(signer.get(), signature->data(), &length, reinterpret_cast<const unsigned char*>(AData.data()),
                       AData.size()) != 1)
        throw std::runtime_error("P-256 signing failed");
    signature->resize(length);
    return [AKey, &AData, signature] {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        return context != nullptr && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, AKey) == 1 &&
               EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                                reinterpret_cast<const unsigned char*>(AData.data()), AData.size()) == 1;
    };
}

signlib::TGostHash::TDigest GostHashOf(const std::string& AData)
{
    return signlib::TGostHash::Of({reinterpret_cast<const std::uint8_t*>(AData.data()), AData.size()});
}

// Each call hashes the data and then signs, so the hash is part of the row's time. Success is
// judged only by a nonzero S.
TSignOnce DstuSignature(const signlib::TDstuDomain& ADomain, const signlib::TScalar& AKey, const std::string& AData)
{
    return [&ADomain, &AKey, &AData] {
        const auto signature = signlib::DstuSign(ADomain, AKey, GostHashOf(AData));
        return !signlib::ScalarIsZero(signature.S);
    };
}

// The public key and one signature are made once, outside the timing; each call hashes the data
// again and verifies. ADomain and AData are held by reference.
TSignOnce DstuVerification(const signlib::TDstuDomain& ADomain, const signlib::TScalar& AKey, const std::string& AData)
{
    const signlib::TCurvePoint publicKey = signlib::DstuPublicKey(ADomain, AKey);
    const signlib::TDstuSignature signature = signlib::DstuSign(ADomain, AKey, GostHashOf(AData));
    return [&ADomain, &AData, publicKey, signature] {
        return signlib::DstuVerify(ADomain, publicKey, GostHashOf(AData), signature);
    };
}

struct TDstuRow {
    std::string Name;
    std::string Path;
    TSignOnce Operation;
    std::size_t Baseline;  // the P-256 row it is compared with; itself for a P-256 row
    std::vector<TRate> Rates;

    // Sorts a copy by seconds and takes element size / 2: the middle of 3 rounds, or the upper
    // middle for an even count.
    TRate Median() const
    {
        std::vector<TRate> sorted = Rates;
        std::sort(sorted.begin(), sorted.end(), [](const TRate& A, const TRate& B) { return A.Seconds < B.Seconds; });
        return sorted[sorted.size() / 2];
    }
};

// GOST 34.311 over AMegabytes of data in 1 MiB pieces; megabytes (10^6 bytes) per second.
double GostHashThroughput(std::size_t AMegabytes)
{
    // One untimed Update and Final first, then AMegabytes pieces of 1 MiB. For example, 64 pieces
    // in 0.5 s give 67108864 / 0.5 / 1e6 = 134.2 MB/s.
    const std::vector<std::uint8_t> chunk(GostHashChunk, 0x5A);
    signlib::TGostHash hash;
    hash.Update(chunk);
    hash.Final();
    const double start = ThreadSeconds();
    for (std::size_t i = 0; i < AMegabytes; ++i)
        hash.Update(chunk);
    hash.Final();
    const double seconds = ThreadSeconds() - start;
    return static_cast<double>(AMegabytes * GostHashChunk) / seconds / 1e6;
}

// The named domains m = 257 and 431 with a fixed private key below the order, signing and verifying,
// each in turn with the bare P-256 signature and verification of the same data; each row's rate
// over the P-256 row's.
void MeasureDstu(const TOptions& AOptions, const test::TestSigningKeys& AKeys, const std::string& AData,
                 std::size_t& AFailures)
{
    // Rows end up as 0 P-256 sign, 1 P-256 verify, 2 and 3 DSTU-257 sign and verify, 4 and 5
    // DSTU-431. A Baseline of 0 or 1 picks the matching P-256 row, and the targets below use rows
    // 2 and 3.
    EVP_PKEY* p256 = AKeys.Key(test::TestKeyType::P256);
    std::vector<TDstuRow> rows;
    rows.push_back({"P-256", "raw OpenSSL", RawSignature(p256, AData), 0, {}});
    rows.push_back({"P-256", "raw OpenSSL verify", RawVerification(p256, AData), 1, {}});
    std::vector<signlib::TDstuDomain> domains;
    std::vector<signlib::TScalar> keys;
    const struct {
        const char* Name;
        unsigned Index;
    } named[] = {{"DSTU-257", 6}, {"DSTU-431", 9}};
    // Reserved so push_back never reallocates, because the closures hold references to these
    // elements.
    domains.reserve(std::size(named));
    keys.reserve(std::size(named));
    for (const auto& domain : named) {
        domains.push_back(*signlib::DstuNamedDomain(domain.Index));
        // The key is the domain's order with element 0 XOR-ed by a fixed pattern, so every run
        // signs with the same key.
        keys.push_back(domains.back().Order);
        keys.back()[0] ^= 0x5A5A5A5A5A5A5A5AULL;
        rows.push_back({domain.Name, "raw DSTU 4145", DstuSignature(domains.back(), keys.back(), AData), 0, {}});
        rows.push_back(
            {domain.Name, "raw DSTU 4145 verify", DstuVerification(domains.back(), keys.back(), AData), 1, {}});
    }
    // Rounds are the outer loop, so each round measures every row once, and a change in machine
    // speed affects all rows of that round alike.
    for (std::size_t round = 0; round < DstuRounds; ++round)
        for (auto& row : rows)
            row.Rates.push_back(Measure(row.Operation, AOptions.Count));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TRate rate = rows[i].Median();
        // Baseline median seconds over the row's median seconds, that is, the row's rate over
        // P-256's. For example, P-256 0.20 s and DSTU 0.25 s give 0.80.
        const double ratio = i == rows[i].Baseline ? 0 : rows[rows[i].Baseline].Median().Seconds / rate.Seconds;
        PrintRow(rows[i].Name.c_str(), rows[i].Path.c_str(), AOptions.Count, rate, ratio);
        // Failures of every round are added, not only the median's.
        for (const TRate& each : rows[i].Rates)
            AFailures += each.Failures;
    }
    const double throughput = GostHashThroughput(AOptions.GostMegabytes);
    std::printf("%-9s %-20s %8zu MB %12.1f MB/s\n\n", "GOST", "34.311 hash", AOptions.GostMegabytes, throughput);
    // The same figures as the printed DSTU-257 ratios; DSTU-431 has no target.
    const double sign = rows[0].Median().Seconds / rows[2].Median().Seconds;
    const double verify = rows[1].Median().Seconds / rows[3].Median().Seconds;
    PrintTarget("DSTU 4145 m = 257 signing / P-256 (OpenSSL)", sign, DstuLimit);
    PrintTarget("DSTU 4145 m = 257 verifying / P-256 (OpenSSL)", verify, DstuLimit);
    std::printf("target  %-50s %.1f MB/s  limit >= %.0f MB/s  ratio %.2f  %s\n", "GOST 34.311 hash throughput",
                throughput, GostHashLimitMBps, throughput / GostHashLimitMBps,
                throughput >= GostHashLimitMBps ? "met" : "NOT MET");
}

std::unique_ptr<signlib::TPrivateKeyContext> KeyContext(const test::TestSigningKeys& AKeys, test::TestKeyType AType)
{
    auto context = std::make_unique<signlib::TPrivateKeyContext>();
    // Each reference count is raised before the pointer goes to the context, so the context takes
    // one reference while AKeys keeps its own.
    EVP_PKEY_up_ref(AKeys.Key(AType));
    X509_up_ref(AKeys.Certificate(AType));
    context->Key.reset(AKeys.Key(AType));
    context->Certificate.reset(AKeys.Certificate(AType));
    return context;
}

int Run(const TOptions& AOptions)
{
    const test::TempDir folder;
    const test::TestSigningKeys keys(folder.Path());
    const std::string data(AOptions.DataBytes, 'd');
    // Passed to EUSetRuntimeParameter by address with their sizes, so they must be variables of
    // these exact widths.
    const std::uint32_t cadesBes = EU_SIGN_TYPE_CADES_BES;
    const std::int32_t noContentTimeStamp = 0;
    if (EUInitialize() != EU_ERROR_NONE)
        throw std::runtime_error("the signing library does not start");
    EUSetRuntimeParameter("SignType", &cadesBes, sizeof cadesBes);
    EUSetRuntimeParameter("SignIncludeContentTimeStamp", &noContentTimeStamp, sizeof noContentTimeStamp);

    std::printf("Signatures on one thread, %zu bytes of data, %zu per row after %zu warm-up signatures.\n",
                AOptions.DataBytes, AOptions.Count, WarmUpSignatures);
    std::printf("  EUCtxSignData       CAdES-BES SignedData, content inside, signer certificate included, DER\n"
                "  EUCtxSignHashValue  the same over the SHA-256 value of the data\n"
                "  raw OpenSSL         EVP_DigestSign with SHA-256 over the same data, same key\n"
                "  raw OpenSSL hash    EVP_PKEY_sign over the same SHA-256 value, same key\n"
                "  raw DSTU 4145       GOST 34.311 hash of the same data and the DSTU 4145 signature\n"
                "  ... verify          the same hash and the verification of a signature of the data\n"
                "ratio: the library's rate over the raw rate of the row before it; for DSTU 4145, its rate\n"
                "over the bare P-256 signature's or verification's (medians of %zu rounds in turn).\n"
                "seconds: processor time of the measuring thread.\n\n",
                DstuRounds);
    std::printf("%-9s %-20s %8s %9s %11s %10s %8s\n", "key", "path", "count", "seconds", "per second", "mean us",
                "ratio");

    std::size_t failures = 0;
    // Hashed once, outside any timing, and shared by both hash rows of every key.
    const std::vector<unsigned char> hash = Sha256Of(data);
    const struct {
        const char* Name;
        const char* Option;
        test::TestKeyType Type;
    } rows[] = {{"P-256", "p256", test::TestKeyType::P256}, {"RSA-2048", "rsa", test::TestKeyType::Rsa2048}};
    // Per key the order is raw, library, raw hash, library hash. Each library ratio is raw seconds
    // over library seconds: raw 0.1 s against library 0.4 s gives 0.25.
    for (const auto& row : rows) {
        // With --only dstu both key rows are skipped.
        if (!AOptions.Only.empty() && AOptions.Only != row.Option)
            continue;
        auto context = KeyContext(keys, row.Type);
        EVP_PKEY* key = keys.Key(row.Type);
        const TRate raw = Measure(RawSignature(key, data), AOptions.Count);
        PrintRow(row.Name, "raw OpenSSL", AOptions.Count, raw);
        const TRate library = Measure(LibrarySignature(*context, data), AOptions.Count);
        PrintRow(row.Name, "EUCtxSignData", AOptions.Count, library, raw.Seconds / library.Seconds);
        const TRate rawHash = Measure(RawHashSignature(key, hash), AOptions.Count);
        PrintRow(row.Name, "raw OpenSSL hash", AOptions.Count, rawHash);
        const TRate libraryHash = Measure(LibraryHashSignature(*context, hash), AOptions.Count);
        PrintRow(row.Name, "EUCtxSignHashValue", AOptions.Count, libraryHash, rawHash.Seconds / libraryHash.Seconds);
        // Flushed so these rows appear before the long DSTU measurement, even when stdout is a
        // pipe.
        std::fflush(stdout);
        failures += raw.Failures + library.Failures + rawHash.Failures + libraryHash.Failures;
    }
    if (AOptions.Only.empty() || AOptions.Only == "dstu")
        MeasureDstu(AOptions, keys, data, failures);
    if (failures > 0)
        std::printf("\n%zu signatures failed\n", failures);
    EUFinalize();
    // Any failed signature in any row, including failures in every DSTU round, makes the exit code
    // 1.
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace korvel::bench

int main(int AArgc, char** AArgv)
{
    // Options are parsed inside RunBenchMain's function, so errors thrown while parsing reach it
    // as well.
    return korvel::bench::RunBenchMain("korvel_sign_bench",
                                       [&] { return korvel::bench::Run(korvel::bench::ParseOptions(AArgc, AArgv)); });
}
