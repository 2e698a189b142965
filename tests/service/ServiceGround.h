#pragma once

// The real korvelservice as a child of the test, beside the program's core: the core's ground (folders of its own,
// an agent's environment with real Redis and the real signing library, a listener on the identify channel), a free
// port for the service's local interface that SERVICE_URL names for both, the machine-wide key store, and the
// service started, asked and stopped.

#include "CoreTestGround.h"

#include "app/ServiceTransport.h"
#include "foundation/DateTime.h"
#include "foundation/Param.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/LoopbackPort.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace korvel::test {

class ServiceGround : public CoreTestGround {
protected:
    void SetUp() override
    {
        CoreTestGround::SetUp();
        FPort = FreeLoopbackPort();
        TParam::WriteValue("SERVICE_URL", BaseUrl());
    }

    void TearDown() override
    {
        CoreTestGround::TearDown();
        if (FServiceProcess) {
            FServiceProcess->Signal(SIGTERM);
            FServiceProcess->Wait(30000);
        }
    }

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/key/"; }

    TKeyStore ServiceStore() const { return TKeyStore(TKeyStore::GetKeyStoreFolder(true), true); }

    // A key in the machine-wide store. ADurationDays: days from today to the end of the certificate.
    void StoreServiceKey(std::size_t AIndex, bool ASavePassword, bool AAutoStart, int ADurationDays = 365,
                         const std::string& APassword = "*", const std::string& ASerial = "") const
    {
        TKeyRecord record;
        record.SN = ASerial.empty() ? Key(AIndex).Serial : ASerial;
        record.KEY_PATH = Key(AIndex).File.string();
        record.KEY_IS_FILE = true;
        record.CREATOR = FEnvironment->AuthorityName();
        record.SAVE_PASS = ASavePassword;
        record.AUTO_START = AAutoStart;
        record.DURATION = DateOf(NowDateTime()) + ADurationDays + 0.5;
        if (ASavePassword)
            record.PASSWORD = ScrambleSecret(APassword == "*" ? FEnvironment->Password() : APassword);
        ServiceStore().WriteEntry(record.SN, RecordToStoreValue(record));
    }

    // Starts korvelservice and waits until its interface answers.
    void StartService()
    {
        FServiceProcess = std::make_unique<ChildProcess>(KORVELSERVICE_PATH, std::vector<std::string>{});
        // Asked every 10 ms: a start takes a fraction of a second, and every test begins with one.
        for (int attempt = 0; attempt < 3000; ++attempt) {
            try {
                std::string answer;
                ServiceGet(BaseUrl(), answer);
                return;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        FAIL() << "korvelservice did not answer: " << StopService().Err;
    }

    // SIGTERM, then the service's end.
    ProcessResult StopService()
    {
        FServiceProcess->Signal(SIGTERM);
        ProcessResult result = FServiceProcess->Wait(60000);
        FServiceProcess.reset();
        return result;
    }

    // The service's list as (SN, ACTIVE) pairs, in its order.
    std::vector<std::pair<std::string, bool>> ServiceList() const
    {
        std::string answer;
        if (!ServiceGet(BaseUrl(), answer))
            throw std::runtime_error("GET /key/: " + answer);
        std::vector<std::pair<std::string, bool>> list;
        for (const auto& element : nlohmann::json::parse(answer))
            list.emplace_back(element.at("SN").get<std::string>(), element.at("ACTIVE").get<bool>());
        return list;
    }

    // The service's daily log file.
    std::string ServiceLog() const
    {
        try {
            return ReadUtf8File(TLog::DailyLogFileName());
        } catch (const std::exception&) {
            return "";
        }
    }

    int FPort = 0;
    std::unique_ptr<ChildProcess> FServiceProcess;
};

}  // namespace korvel::test
