#include "foundation/LargeBlocks.h"

#include <malloc.h>

namespace korvel {

void ReturnLargeBlocksToSystem()
{
    // A fixed threshold: blocks from 1 MiB up are mapped on their own and unmapped when freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace korvel
