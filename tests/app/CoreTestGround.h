#pragma once

// The ground the core's tests stand on: folders of their own for program data, user settings and logs; an agent's
// whole environment (Redis, time stamps, the maker's web server, demo keys) with the real signing library; the log
// captured in a pane; a listener on the identify channel; a scripted user; and the process-wide state of the
// library, the channel and the request handler reset after each test.

#include "ProcessReset.h"
#include "ScriptedUserInterface.h"

#include "app/KeyRecord.h"
#include "app/KeyStore.h"
#include "app/ProgramCore.h"
#include "channel/RedisChannel.h"
#include "channel/SignEvent.h"
#include "foundation/IniFile.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "foundation/ProcessState.h"
#include "foundation/SecretScrambler.h"
#include "foundation/WorkerPool.h"
#include "signing/Sign.h"

#include "fixtures/AgentEnvironment.h"
#include "fixtures/RedisServer.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test {

class CoreTestGround : public ::testing::Test {
protected:
    void SetUp() override
    {
        UnloadRequested = false;
        TLog::ResetForTests();
        FEnvironment = std::make_unique<AgentEnvironment>(FDir.Path() / "environment", REAL_SIGN_LIBRARY);
        FEnvironment->MakeKeys(3);
        FIdentify = std::make_unique<RedisSubscriber>(FEnvironment->Redis(), "korvel_database_identify");
    }

    void TearDown() override { StopCore(); }

    // Shuts the core down as the window's end does, then clears what the process keeps, for a fresh start.
    void StopCore()
    {
        FCore.reset();
        UnloadAndResetProcess();
    }

    // The program's core, created as the window creates it, on the user's store.
    TProgramCore& StartCore(const std::vector<std::string>& AArguments = {})
    {
        FCore = std::make_unique<TProgramCore>(FUser, FService, AArguments, FLog);
        FCore->Create();
        return *FCore;
    }

    const DemoKey& Key(std::size_t AIndex) const { return FEnvironment->Keys().at(AIndex); }

    // The key's settings as the settings dialog gives them.
    TPrivateKey KeySettings(std::size_t AIndex, const std::string& APassword, bool ASavePassword = false,
                            bool AAutoStart = false) const
    {
        TPrivateKey key;
        key.pkIsFile = true;
        key.pkFileName = Key(AIndex).File.string();
        key.pkCreatorName = FEnvironment->AuthorityName();
        key.pkPassword = APassword;
        key.pkSavePass = ASavePassword;
        key.pkAutoStart = AAutoStart;
        return key;
    }

    // Puts a key into the user's store as an earlier run would have saved it.
    void StoreKey(std::size_t AIndex, bool ASavePassword, bool AAutoStart, const std::string& APassword = "*") const
    {
        TKeyRecord record;
        record.SN = Key(AIndex).Serial;
        record.KEY_PATH = Key(AIndex).File.string();
        record.KEY_IS_FILE = true;
        record.CREATOR = FEnvironment->AuthorityName();
        record.SAVE_PASS = ASavePassword;
        record.AUTO_START = AAutoStart;
        if (ASavePassword)
            record.PASSWORD = ScrambleSecret(APassword == "*" ? FEnvironment->Password() : APassword);
        UserStore().WriteEntry(record.SN, RecordToStoreValue(record));
    }
    TKeyStore UserStore() const { return TKeyStore(TKeyStore::GetKeyStoreFolder(false), false); }

    void SetCodeWord(const std::string& ACodeWord) const
    {
        std::filesystem::create_directories(FDir.Path() / "config" / "Tessaro");
        TIniFile(FDir.Folder() + "config/Tessaro/registry.ini").Write("SOFTWARE\\Tessaro", "sa", ACodeWord);
    }

    bool Logged(const std::string& AText) const { return FLog->Text().find(AText) != std::string::npos; }

    // The announcements of ACount keys: (message type, serial) in the order published.
    std::vector<std::pair<std::string, std::string>> Announcements(std::size_t ACount, int ATimeoutMs = 20000) const
    {
        std::vector<std::pair<std::string, std::string>> seen;
        for (const std::string& text : FIdentify->WaitFor(ACount, ATimeoutMs)) {
            const auto envelope = nlohmann::json::parse(text, nullptr, false, false);
            seen.emplace_back(envelope.value("message_type", ""), envelope.value("serial", ""));
        }
        return seen;
    }

    TempDir FDir;
    EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder() + "programdata/"};
    EnvGuard FConfigFolder{"XDG_CONFIG_HOME", FDir.Folder() + "config/"};
    EnvGuard FLogFolder{"KORVEL_LOG_DIR", FDir.Folder() + "log/"};
    EnvGuard FNoHandover{"KORVEL_HANDOVER", ""};
    std::shared_ptr<TLogWindowLines> FLog = std::make_shared<TLogWindowLines>();
    ScriptedUserInterface FUser;
    TNoServiceClient FService;
    std::unique_ptr<AgentEnvironment> FEnvironment;
    std::unique_ptr<RedisSubscriber> FIdentify;
    std::unique_ptr<TProgramCore> FCore;
};

}  // namespace korvel::test
