// The built korvelctl as a client of the real korvelservice (ONLY_CLIENT_FOR_SERVICE): "key add" saves the key in
// the machine-wide store and has the service activate it as the window's "+" does, or says why it could not and
// fails.

#include "ServiceGround.h"

namespace korvel {
namespace {

class KorvelctlServiceKeyTest : public test::ServiceGround {
protected:
    void SetUp() override
    {
        ServiceGround::SetUp();
        TParam::WriteValue("ONLY_CLIENT_FOR_SERVICE", "true");
    }

    // "key add" with AFlags, or "key edit" of the key AEditedSN.
    test::ProcessResult AddKey(std::size_t AIndex, const std::vector<std::string>& AFlags,
                               const std::string& AEditedSN = "") const
    {
        std::vector<std::string> args = {
            "key",    AEditedSN.empty() ? "add" : "edit", "--creator",       FEnvironment->AuthorityName(),
            "--file", Key(AIndex).File.string(),          "--password-file", FEnvironment->PasswordFile().string()};
        if (!AEditedSN.empty())
            args.insert(args.begin() + 2, AEditedSN);
        args.insert(args.end(), AFlags.begin(), AFlags.end());
        return test::RunProcess(KORVELCTL_PATH, args);
    }

    bool ServiceStoreHolds(const std::string& ASN) const
    {
        for (const auto& entry : ServiceStore().Entries())
            if (entry.first == ASN)
                return true;
        return false;
    }
};

TEST_F(KorvelctlServiceKeyTest, AKeyAddedForTheStartIsActivatedByTheService)
{
    StartService();
    const test::ProcessResult run = AddKey(0, {"--save-password", "--auto-start"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find("Служба активувала ключ " + Key(0).Serial), std::string::npos) << run.Out;
    EXPECT_TRUE(ServiceStoreHolds(Key(0).Serial));
    using List = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(ServiceList(), (List{{Key(0).Serial, true}}));

    // Without the password saved for the start the service is not asked, and the command says so.
    const test::ProcessResult plain = AddKey(1, {});
    ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
    EXPECT_NE(plain.Out.find("--save-password --auto-start"), std::string::npos) << plain.Out;
    EXPECT_EQ(ServiceList(), (List{{Key(0).Serial, true}, {Key(1).Serial, false}}));
}

TEST_F(KorvelctlServiceKeyTest, WithoutTheServiceTheKeyIsSavedAndTheCommandFailsSayingWhy)
{
    const test::ProcessResult run = AddKey(0, {"--save-password", "--auto-start"});
    EXPECT_EQ(run.ExitCode, 1) << run.Out;
    EXPECT_NE(run.Err.find("Служба: ніхто не слухає на 127.0.0.1:" + std::to_string(FPort)), std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("ключ " + Key(0).Serial + " збережено, але служба його не активувала"), std::string::npos)
        << run.Err;
    EXPECT_TRUE(ServiceStoreHolds(Key(0).Serial));

    const test::ProcessResult edited = AddKey(0, {"--save-password", "--auto-start"}, Key(0).Serial);
    EXPECT_EQ(edited.ExitCode, 1) << edited.Out;
    EXPECT_NE(edited.Err.find("ключ " + Key(0).Serial + " змінено, але служба його не активувала"), std::string::npos)
        << edited.Err;
}

}  // namespace
}  // namespace korvel
