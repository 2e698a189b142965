// Entry points of the library contexts, memory and base64.

#include "foundation/Base64.h"
#include "signlib/ContextHandles.h"
#include "signlib/EntryPoint.h"
#include "signlib/LibraryMemory.h"
#include "signlib/SignLibrary.h"

#include <string_view>

using namespace korvel::signlib;

// The context is allocated only after the argument check passes; EUCtxFree releases it.
extern "C" EU_API unsigned long EUCtxCreate(void** ppvContext)
{
    return RunInitializedEntryPoint([&] {
        RequireArgument(ppvContext, "ppvContext");
        *ppvContext = new TLibraryContext;
    });
}

extern "C" EU_API void EUCtxFree(void* pvContext)
{
    // Deleting null does nothing, so a null handle is accepted.
    delete static_cast<TLibraryContext*>(pvContext);
}

extern "C" EU_API void EUCtxFreePrivateKey(void* pvPrivateKeyContext)
{
    delete static_cast<TPrivateKeyContext*>(pvPrivateKeyContext);
}

// The context argument is ignored; the memory goes back to the library allocator, as in
// EUFreeMemory.
extern "C" EU_API void EUCtxFreeMemory(void* /*pvContext*/, unsigned char* pbMemory)
{
    FreeLibraryMemory(pbMemory);
}

extern "C" EU_API void EUFreeMemory(void* pvMemory)
{
    FreeLibraryMemory(pvMemory);
}

extern "C" EU_API unsigned long EUBASE64Encode(const unsigned char* pbData, unsigned long dwDataLength, char** ppszData)
{
    return RunInitializedEntryPoint([&] {
        RequireArgument(ppszData, "ppszData");
        // Empty input may come with a null pointer; only nonempty input needs data.
        if (dwDataLength > 0)
            RequireArgument(pbData, "pbData");
        // A zero length gives an empty view without touching pbData.
        const std::string_view bytes = dwDataLength > 0
                                           ? std::string_view(reinterpret_cast<const char*>(pbData), dwDataLength)
                                           : std::string_view();
        // One byte beyond the encoded line size is allocated. The buffer comes from library
        // memory, which EUFreeMemory releases.
        auto* text = static_cast<char*>(AllocateLibraryMemory(korvel::Base64LineSize(bytes.size()) + 1));
        korvel::Base64EncodeLineInto(bytes, text);
        *ppszData = text;
    });
}
