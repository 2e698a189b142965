/*
 * Hands free heap memory back to the system through glibc's malloc_trim.
 */
#include "foundation/ProcessMemory.h"

#include <malloc.h>

namespace korvel {

void ReleaseFreeMemory()
{
    ::malloc_trim(0);
}

}  // namespace korvel
