// The key media lists: PKCS#11 modules as media types, their tokens as devices.

#include "TokenMediaSupport.h"
#include "signlib/MediaRegistry.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace korvel::test;

namespace {

// The tokens below are initialised with MediaSoPin and MediaPin as the second and third arguments
// of InitToken, and ReadKey logs in with MediaPin, so a change to either value must be made in
// both places.
const std::string MediaPin = "2222";
const std::string MediaSoPin = "1111";

using MediaListTest = TokenMediaTest;

TEST_F(MediaListTest, TypesAreTheConfiguredModulesByFileName)
{
    // The list has a leading space, an empty entry between the two semicolons and a trailing
    // semicolon. The expected names show that blanks and empty entries are dropped and that each
    // type is the module's file name with its folder and everything from the first dot removed:
    // "/nonexistent/libnone.so.2" gives "libnone". A module that cannot be found is still listed
    // as a type.
    SetModules(std::string(" ").append(SoftHsmToken::ModulePath()).append(" ;; /nonexistent/libnone.so.2 ;"));

    // The test expects the call that ended the listing to report the end-of-enumeration warning,
    // not an error.
    unsigned long endCode = 0;
    EXPECT_EQ(MediaTypeNames(&endCode), (std::vector<std::string>{"libsofthsm2", "libnone"}));
    EXPECT_EQ(endCode, EU_WARNING_END_OF_ENUM);
}

TEST_F(MediaListTest, AModuleOthersCanChangeIsLeftOut)
{
    const std::filesystem::path module = FProgramData.Path() / "libshared.so";
    std::filesystem::copy_file(SoftHsmToken::ModulePath(), module);
    // Adding group write to a copy of the same library makes it the only difference between the
    // two entries, so dropping the first entry can only be caused by its permissions.
    std::filesystem::permissions(module, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    SetModules(module.string() + ";" + SoftHsmToken::ModulePath());

    EXPECT_EQ(MediaTypeNames(), (std::vector<std::string>{"libsofthsm2"}));
}

TEST_F(MediaListTest, WithoutConfiguredModulesTypesAreTheModulesP11KitOffers)
{
    std::vector<std::string> registered;
    // The expected list is read from the default registry folders themselves, so the test holds on
    // any machine, whatever modules are installed there.
    for (const auto& type : korvel::signlib::RegisteredMediaTypes(korvel::signlib::DefaultMediaRegistryFolders()))
        registered.push_back(type.Name);

    const std::vector<std::string> names = MediaTypeNames();

    EXPECT_EQ(names, registered);
    // Even if a trust module is registered, it must not be offered as a media type.
    EXPECT_EQ(std::count(names.begin(), names.end(), "p11-kit-trust"), 0) << "a trust module holds no keys";
}

TEST_F(MediaListTest, DevicesAreTheInitialisedTokensByLabel)
{
    // The label is non-ASCII UTF-8, and the test expects it back byte for byte.
    FSoftHsm.InitToken("Токен бухгалтера", MediaSoPin, MediaPin);
    SetModules(SoftHsmToken::ModulePath());

    unsigned long endCode = 0;
    EXPECT_EQ(DeviceNames(0, &endCode), std::vector<std::string>{"Токен бухгалтера"});
    EXPECT_EQ(endCode, EU_WARNING_END_OF_ENUM);
}

TEST_F(MediaListTest, TwoTokensOfOneModuleAreListedInTheOrderTheirIndexesReadThem)
{
    FSoftHsm.InitToken("Перший", MediaSoPin, MediaPin);
    FSoftHsm.InitToken("Другий", MediaSoPin, MediaPin);
    // Both tokens get a key with the same identifier "01" but different certificates, so the
    // certificate read at an index shows which token that index opened.
    FSoftHsm.AddKey("Перший", MediaPin, SharedTokenKey(TokenKeyType::P256).Key.get(),
                    SharedTokenKey(TokenKeyType::P256).Certificate.get(), "01");
    FSoftHsm.AddKey("Другий", MediaPin, SecondTokenKey().Key.get(), SecondTokenKey().Certificate.get(), "01");
    SetModules(SoftHsmToken::ModulePath());

    const std::vector<std::string> labels = DeviceNames(0);

    ASSERT_EQ(labels.size(), 2u);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Перший"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Другий"), labels.end());
    // The order of the labels is not fixed. The loop checks that device index n and ReadKey's
    // index n refer to the same token, whatever that order is.
    for (unsigned long index = 0; index < labels.size(); ++index) {
        const TokenKeyRead read = ReadKey(0, index, MediaPin);
        ASSERT_EQ(read.Code, EU_ERROR_NONE) << labels[index];
        const TokenTestKey& expected =
            labels[index] == "Перший" ? SharedTokenKey(TokenKeyType::P256) : SecondTokenKey();
        EXPECT_EQ(X509_cmp(read.Context->Certificate.get(), expected.Certificate.get()), 0) << labels[index];
    }
}

TEST_F(MediaListTest, ATokenAddedLaterIsListedOnceTheModuleIsNoLongerInUse)
{
    FSoftHsm.InitToken("Перший", MediaSoPin, MediaPin);
    FSoftHsm.AddKey("Перший", MediaPin, SecondTokenKey().Key.get(), SecondTokenKey().Certificate.get(), "01");
    SetModules(SoftHsmToken::ModulePath());
    // The context returned by ReadKey keeps the module in use, and the second token is initialised
    // while it is.
    TokenKeyRead read = ReadKey(0, 0, MediaPin);
    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    FSoftHsm.InitToken("Другий", MediaSoPin, MediaPin);

    // Releasing the context ends that use. Only then is the new token expected to appear in the
    // list.
    read.Context.reset();

    EXPECT_EQ(DeviceNames(0).size(), 2u);
}

TEST_F(MediaListTest, AModuleWithoutTokensListsNoDevice)
{
    SetModules(SoftHsmToken::ModulePath());

    unsigned long endCode = 0;
    EXPECT_TRUE(DeviceNames(0, &endCode).empty());
    EXPECT_EQ(endCode, EU_WARNING_END_OF_ENUM);
}

TEST_F(MediaListTest, AModuleThatCannotBeLoadedIsAMediaErrorAndFillsNothing)
{
    // Type 0 is SoftHSM and type 1 is a library that does not exist in the program data folder.
    SetModules(SoftHsmToken::ModulePath() + ";" + (FProgramData.Path() / "libnone.so").string());
    char buffer[EU_MEDIA_NAME_SIZE];
    // The buffer is filled with 'x' so that any byte written by a failing call would show.
    std::memset(buffer, 'x', sizeof buffer);

    EXPECT_EQ(EUEnumKeyMediaDevices(1, 0, buffer), EU_ERROR_MEDIA);
    EXPECT_EQ(buffer[0], 'x');
    // Type 2 is past the end of the two-entry list, and it gets the same media error.
    EXPECT_EQ(EUEnumKeyMediaDevices(2, 0, buffer), EU_ERROR_MEDIA) << "no such type";
}

TEST_F(MediaListTest, NothingIsListedOrReadBeforeTheLibraryIsInitialised)
{
    FSoftHsm.InitToken("Перший", MediaSoPin, MediaPin);
    SetModules(SoftHsmToken::ModulePath());
    // The modules are configured before finalising, which shows that no entry point lists or reads
    // anything once the library is finalised.
    EUFinalize();
    char buffer[EU_MEDIA_NAME_SIZE];

    EXPECT_EQ(EUEnumKeyMediaTypes(0, buffer), EU_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(EUEnumKeyMediaDevices(0, 0, buffer), EU_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(ReadKey(0, 0, MediaPin).Code, EU_ERROR_NOT_INITIALIZED);
}

TEST_F(MediaListTest, AMissingBufferIsABadParameter)
{
    SetModules(SoftHsmToken::ModulePath());

    EXPECT_EQ(EUEnumKeyMediaTypes(0, nullptr), EU_ERROR_BAD_PARAMETER);
    EXPECT_EQ(EUEnumKeyMediaDevices(0, 0, nullptr), EU_ERROR_BAD_PARAMETER);
}

TEST_F(MediaListTest, ALongTypeNameIsCutToTheBuffer)
{
    const std::string longName(400, 'm');
    SetModules("/opt/" + longName + ".so");
    // Eight spare bytes after the declared size let the test see whether anything was written
    // beyond EU_MEDIA_NAME_SIZE.
    char buffer[EU_MEDIA_NAME_SIZE + 8];
    std::memset(buffer, 'x', sizeof buffer);

    ASSERT_EQ(EUEnumKeyMediaTypes(0, buffer), EU_ERROR_NONE);
    // The test expects a 400-character name to be cut to EU_MEDIA_NAME_SIZE - 1 characters plus
    // the terminator.
    EXPECT_EQ(std::string(buffer), longName.substr(0, EU_MEDIA_NAME_SIZE - 1));
    EXPECT_EQ(buffer[EU_MEDIA_NAME_SIZE], 'x') << "nothing written past the buffer";
}

}  // namespace
