/*
 * Checks how the signing library is bound. A SIGN_LIBRARY path that fails to load, or that loads
 * but lacks the entry points, leaves no table. With no path set, the library beside the executable
 * fills the table; a repeat load keeps that table, and after an unload the same table is still
 * usable and is reused.
 */
#include "signing/LibraryBinding.h"

#include "foundation/Param.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvel {
namespace {

class LibraryBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(FDir.Path() / "Korvel");
        // Unloading here and again in TearDown stops a table bound by one test from making a later
        // test's load look like a reuse.
        UnloadLibrary();
    }
    void TearDown() override { UnloadLibrary(); }

    test::TempDir FDir;
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder() + "Korvel/"};
};

TEST_F(LibraryBindingTest, MissingLibraryOrEntryPointLoadsNothing)
{
    for (const char* library : {"no-such-library.so", "/nonexistent/libkorvelsign.so", "libcrypto.so.3"}) {
        TParam::WriteValue("SIGN_LIBRARY", library);
        EXPECT_FALSE(EULoadDLL()) << library;
        EXPECT_EQ(LibraryInterface(), nullptr) << library;
    }
}

TEST_F(LibraryBindingTest, BundledLibraryBesideTheExecutableLoadsEveryEntryPoint)
{
    ASSERT_TRUE(EULoadDLL());
    const TEUSignInterface* table = LibraryInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(EULoadDLL()) << "a second load keeps the first";
    EXPECT_EQ(LibraryInterface(), table);
    EXPECT_EQ(table->Initialize(), EU_ERROR_NONE);
    EXPECT_NE(std::string(table->GetErrorLangDesc(EU_WARNING_END_OF_ENUM, EU_LANG_UA)), "");
    table->Finalize();
    UnloadLibrary();
    EXPECT_EQ(LibraryInterface(), nullptr);
    // A signer may still hold the table: it stays whole, its code mapped.
    EXPECT_NE(table->BASE64Encode, nullptr);
    ASSERT_TRUE(EULoadDLL());
    EXPECT_EQ(LibraryInterface(), table) << "the same library reuses its table";
}

}  // namespace
}  // namespace korvel
