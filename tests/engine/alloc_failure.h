// Making the engine's heap allocations fail on purpose. The engine tests are linked with
// --wrap=malloc and --wrap=realloc, so every malloc and realloc of the statically linked code
// (the engine's growable list and pairing index) passes through here.
#ifndef TOLVANEX_TESTS_ALLOC_FAILURE_H
#define TOLVANEX_TESTS_ALLOC_FAILURE_H

#include <cstddef>

namespace enginetest {

// Which allocations fail once the allowed ones are used up.
enum class Refusal {
    EveryLater,  // every one after them: memory has run out for good
    NextOnly,    // just the next one: memory ran short for a moment
};

// While an object lives, allocations succeed `allowed` more times and then fail as `refusal`
// says.
class AllocationFailure {
public:
    explicit AllocationFailure(std::size_t allowed, Refusal refusal = Refusal::EveryLater);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure &) = delete;
    AllocationFailure &operator=(const AllocationFailure &) = delete;

    // How many allocations were refused.
    std::size_t refused() const;
};

}  // namespace enginetest

#endif
