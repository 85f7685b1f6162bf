// The program's large blocks come from huge pages where the system makes them only when asked:
// each is marked for them ("hg" among its mapping's flags).
#include "standin/sanitized.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr bool SANITIZED = STANDIN_ADDRESS_SANITIZED;

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;

// The flags of the mapping that holds `address`, as /proc/self/smaps lists them.
std::string mappingFlags(std::uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inMapping = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t low = 0, high = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> low >> dash >> high && dash == '-') {
            inMapping = low <= address && address < high;
        } else if (inMapping && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

bool hugePagesOnAsk() {
    std::ifstream modes("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(modes, text);
    return text.find("[never]") == std::string::npos && !text.empty();
}

TEST(LargeBlocks, AreMarkedForHugePages) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizer's own operator new";
    if (!hugePagesOnAsk()) GTEST_SKIP() << "the system makes no huge pages";
    // From a block just above the least marked size up: one from the heap, one mapped alone.
    const struct {
        const char *name;
        std::size_t size;
    } cases[] = {
        {"9 MB", std::size_t{9} << 20},
        {"64 MB", std::size_t{64} << 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<char[]> block(new char[c.size]);
        const auto start = reinterpret_cast<std::uintptr_t>(block.get());
        // The first and the last huge page wholly inside the block.
        const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        const std::uintptr_t last = ((start + c.size) & ~(HUGE_PAGE - 1)) - HUGE_PAGE;
        for (const std::uintptr_t page : {first, last}) {
            const std::string flags = mappingFlags(page);
            ASSERT_FALSE(flags.empty());
            EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
        }
    }
}

}  // namespace
