#pragma once

// The memory the process holds without using it. Loading keys, the authority list and the trust
// store parses much that is freed again, and the allocator keeps freed memory for later use; an agent
// that then idles for hours holds it for nothing.

namespace korvel {

// Hands the memory that is free inside the allocator back to the system.
void ReleaseFreeMemory();

}  // namespace korvel
