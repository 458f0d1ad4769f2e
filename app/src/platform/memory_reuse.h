#pragma once

namespace tovalin {

// Makes the C library keep freed picture-sized blocks for reuse instead of
// handing them back to the system, and serve every thread from one pool.
//
// The viewer decodes a photo on a worker thread and frees it on the UI
// thread when it leaves the cache; by default each worker draws from a pool
// of its own and large blocks go back to the system when freed, so almost
// every decode paid for fresh pages again: on a virtual machine touching
// 12 MB of new memory costs more than the decode itself. Call once, first
// thing in main, before any thread starts. Does nothing where the C library
// has no such settings.
void keepFreedMemoryForReuse();

// Gives the system back every whole free page the C library keeps, wherever
// it lies in the heap. The next allocations pay for fresh pages again, so
// call it when the program has gone quiet (MemoryHandBack). Does nothing
// where the C library has no such call.
void handBackFreeMemory();

}  // namespace tovalin
