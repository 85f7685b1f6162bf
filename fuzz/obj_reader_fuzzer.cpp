// libFuzzer target: the OBJ reader and writer (fuzz/reader_property.h).
#include "fuzz/object_readers.h"
#include "fuzz/reader_property.h"

#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace fuzzreaders;
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::optional<ObjObject> object;
    try {
        object.emplace(readObj(input));
    } catch (const FormatError &) {
        return 0;  // bad input, which the reader names
    }
    checkRoundTrips(input, *object, readObj, writeObj, isDocumentedObjRefusal, spinOf(data, size));
    return 0;
}
