/*
 * The key list is built in member order: store, then a registry over it, then the commands. The
 * library is started only on request and is stopped at destruction.
 */
#include "KeyStoreSession.h"

#include "foundation/Param.h"
#include "signing/Sign.h"

namespace korvel::cli {

TKeyStoreSession::TKeyStoreSession(bool AWithLibrary)
    : FWithLibrary(AWithLibrary), FServiceClient(TParam::GetOnlyClientForService()),
      FStore(TKeyStore::GetKeyStoreFolder(FServiceClient), FServiceClient), FRegistry(FStore, FKeys, FServiceClient),
      FCommands(FRegistry, FUser, FService, nullptr)
{
    if (FWithLibrary)
        TSign::InitialLibrary();
    // The store is read last, after the library is started, so that every member already exists.
    FRegistry.ReadKeyStore();
}

TKeyStoreSession::~TKeyStoreSession()
{
    if (FWithLibrary)
        TSign::DeInitialLibrary();
}

}  // namespace korvel::cli
