// Transparent huge pages for large scratch buffers. Where the kernel hands 2 MB pages only to
// regions that ask for them (the usual "madvise" setting), a buffer of tens of megabytes
// filled once takes a page fault every 4 KB, and a sort scattering entries over it misses the
// TLB at nearly every write; asking before the first write takes both down. Advice only:
// contents and results are the same either way, and where the system has no such pages, or
// refuses, nothing happens.
#pragma once

#include <cstddef>

// Asks for huge pages over the whole 2 MB pages inside [p, p + bytes). For buffers not
// written yet: pages touched already stay as they are. Buffers below two huge pages are
// left alone, so that small ones do not split the heap into many mappings.
void AdviseHugePages(void *p, size_t bytes);

// Memory for a scratch array of `bytes` to be written in full soon after: from one huge page
// up it is aligned to 2 MB and rounded up to whole huge pages, so that every page of it can be
// a huge one, and advised so; smaller arrays come from the heap. Throws std::bad_alloc.
// FreeHugePageScratch takes back what it gave, given the same size.
void *AllocateHugePageScratch(size_t bytes);
void FreeHugePageScratch(void *p, size_t bytes) noexcept;

// Every 4 KB page a process touches first costs a page fault, and under a hypervisor that
// fault costs as much as the work on the hundred vertex records the page holds: a boolean of
// 1e5 rectangles spent about half of its time there, in pool blocks and small heap objects no
// scratch advice reaches. glibc backs its heap and its large blocks with huge pages only when
// told so at start-up, so a program calls this first thing: it starts itself once more with
// that tunable added, unless the tunable is set already (a user's choice, or this restart) or
// the kernel makes no huge pages. When the restart fails the program just runs on.
void RestartWithHugePageHeap(char **argv);

// glibc maps a block from 128 KB up on its own, and such a mapping goes back to the system when
// freed; but each free of one raises that bound to the block's size (up to 32 MB), so the
// scratch arrays that follow come from the heap, and freed there they stay resident. A snap
// rounding's crossing index, freed before the sort that follows it, then still counted in the
// peak beside the sort's buffers. A program calls this at start-up to hold the bound where it
// is: every block above it comes and goes as a mapping of its own.
void KeepLargeBlocksMapped();

// Hands the free memory inside the heap back to the system: blocks below the mapping bound
// freed in the middle of the heap stay resident otherwise, under whatever is allocated next.
// For a caller that has just freed much of it (the vertex pool's blocks) and builds arrays
// that the heap would not reuse. Does nothing where the C library offers no such call.
void ReturnFreeHeap();
