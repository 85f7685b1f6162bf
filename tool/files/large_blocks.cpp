// The program's allocation of large blocks. An object of a million polygons is held in arrays of
// tens of megabytes, each touched page by page as it fills: with the machine's 4 KB pages, a run
// takes a page fault for every 4 KB it uses, tens of thousands of them, a fifth of its time.
// Large blocks are therefore marked for huge pages where the system makes them only when asked
// (transparent huge pages in "madvise" mode): their pages then come 2 MB at a time. The blocks
// are still malloc's, freed by the standard operator delete; only where their pages come from
// changes. Blocks of 1 MB and more are mapped each on its own, and given back to the system when
// freed: glibc would otherwise raise that bound to the size of the first large block freed (an
// object's text, once read), and what the edit frees later would stay with the process.
// Sanitizer builds keep the sanitizer's own allocator, which checks every block.
#include "standin/sanitized.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#if !STANDIN_ADDRESS_SANITIZED

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// Blocks this large are big enough to hold whole huge pages worth asking for.
constexpr std::size_t LARGE_BLOCK = 4 * HUGE_PAGE;

[[maybe_unused]] const bool largeBlocksMappedAlone = [] {
    return mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
}();

void askForHugePages(void *block, std::size_t size) {
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + size) & ~(HUGE_PAGE - 1);
    // A system without huge pages refuses, and the block keeps its small pages.
    if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void *operator new(std::size_t size) {
    void *block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    if (size >= LARGE_BLOCK) askForHugePages(block, size);
    return block;
}

void *operator new[](std::size_t size) { return ::operator new(size); }

#endif
