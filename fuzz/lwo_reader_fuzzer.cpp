// libFuzzer target: the LWO reader and writer (fuzz/reader_property.h). An object of several
// layers is read at the layer that the input's middle byte picks.
#include "fuzz/object_readers.h"
#include "fuzz/reader_property.h"

#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace fuzzreaders;
    const Bytes input(data, data + size);
    const Spin spin = spinOf(data, size);
    std::optional<std::string> layer;
    std::optional<LwoObject> object;
    try {
        object.emplace(readLwo(input, layer));
        const std::vector<std::string> layers = layerChoices(*object);
        if (layers.size() > 1) {
            layer = layers[spin.rest % layers.size()];
            object.emplace(readLwo(input, layer));
        }
    } catch (const FormatError &) {
        return 0;  // bad input, which the reader names
    } catch (const NotFound &) {
        return 0;
    }
    checkRoundTrips(
        input, *object, [&](const Bytes &bytes) { return readLwo(bytes, layer); }, writeLwo,
        [](const std::string &) { return false; }, spin);
    return 0;
}
