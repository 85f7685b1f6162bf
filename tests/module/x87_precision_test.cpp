// The 32-bit module runs on the x87 unit under the precision control its host set: the test
// program sets it before loading the module, from TOLVANEX_X87_PRECISION (53 bits unless 64 is
// asked for), and the module leaves it as it found it.
#include "tests/module/module_support.h"
#include "tests/support/fixtures.h"

#if defined(_WIN32) && !defined(_WIN64)
#include <float.h>

namespace {

TEST(X87Precision, ModuleRunsUnderTheRequestedPrecisionControl) {
    const unsigned requested =
        moduletest::x87Precision() == standin::X87Precision::Bits64 ? _PC_64 : _PC_53;
    ASSERT_TRUE(moduletest::module().started());
    EXPECT_EQ(_controlfp(0, 0) & _MCW_PC, requested);

    standin::Host host(
        fixtures::meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}},
                         {{0, 1, 2, 3}, {2, 1, 4, 5}}));
    ASSERT_EQ(moduletest::runCommand(host, true), 0);
    EXPECT_EQ(_controlfp(0, 0) & _MCW_PC, requested);
}

}  // namespace
#endif
