#pragma once

// The key list as korvelctl works on it: the store of the mode config.ini names (the user's, or the machine's for
// a client of the companion service), read into a registry, with the key commands over it and the library started
// for as long as the object lives. A client of the service asks the service on its local interface to activate a
// key, as the window does.

#include "CommandLineUserInterface.h"

#include "app/HttpServiceClient.h"
#include "app/KeyCommands.h"
#include "app/KeyRegistry.h"
#include "app/KeyStore.h"
#include "channel/ActiveKeys.h"

#include <memory>

namespace korvel::cli {

class TKeyStoreSession {
public:
    // AWithLibrary: the signing library is needed (keys are loaded).
    explicit TKeyStoreSession(bool AWithLibrary);
    ~TKeyStoreSession();
    TKeyStoreSession(const TKeyStoreSession&) = delete;
    TKeyStoreSession& operator=(const TKeyStoreSession&) = delete;

    TKeyRegistry& Registry() { return FRegistry; }
    TKeyCommands& Commands() { return FCommands; }
    TCommandLineUserInterface& User() { return FUser; }
    bool ServiceClient() const { return FServiceClient; }

private:
    bool FWithLibrary;
    bool FServiceClient;
    TKeyStore FStore;
    std::shared_ptr<TActiveKeys> FKeys = std::make_shared<TActiveKeys>();
    TKeyRegistry FRegistry;
    TCommandLineUserInterface FUser;
    THttpServiceClient FService{FUser};
    TKeyCommands FCommands;
};

}  // namespace korvel::cli
