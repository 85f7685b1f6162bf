// libFuzzer target: one activation of the engine on a stand-in host, decoded from the input
// (fuzz_input.h), checked for every property of tests/engine/activation_properties.h. A
// broken property aborts with its description, so that libFuzzer keeps the input.
#include "fuzz/fuzz_input.h"
#include "tests/engine/activation_properties.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const enginetest::Scenario scenario = fuzzinput::decode(data, size);
    const std::string problem = enginetest::checkActivation(scenario);
    if (!problem.empty()) {
        std::fprintf(stderr, "activation property broken: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
