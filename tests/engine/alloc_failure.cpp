/*
 * Both wrappers ask one shared gate before forwarding to the real allocator, and return null when
 * it refuses. An AllocationFailure object arms the gate and its destructor disarms it.
 */
#include "tests/engine/alloc_failure.h"

#include <cstddef>

extern "C" void *__real_malloc(std::size_t size);
extern "C" void *__real_realloc(void *pointer, std::size_t size);

namespace {

// Test-program state by necessity: malloc has no context to carry it.
bool failing = false;
bool refusingOnce = false;
std::size_t remaining = 0;
std::size_t refusedCount = 0;

bool refuse() {
    if (!failing) return false;
    // With 2 allowed, the first two calls spend the budget and the third is refused.
    if (remaining > 0) {
        --remaining;
        return false;
    }
    // Under NextOnly a nonzero count means the single refusal is spent.
    if (refusingOnce && refusedCount > 0) return false;
    ++refusedCount;
    return true;
}

}  // namespace

extern "C" void *__wrap_malloc(std::size_t size) { return refuse() ? nullptr : __real_malloc(size); }

extern "C" void *__wrap_realloc(void *pointer, std::size_t size) {
    return refuse() ? nullptr : __real_realloc(pointer, size);
}

namespace enginetest {

AllocationFailure::AllocationFailure(std::size_t allowed, Refusal refusal) {
    failing = true;
    refusingOnce = refusal == Refusal::NextOnly;
    remaining = allowed;
    refusedCount = 0;
}

AllocationFailure::~AllocationFailure() { failing = false; }

std::size_t AllocationFailure::refused() const { return refusedCount; }

}  // namespace enginetest
