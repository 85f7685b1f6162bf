// The bytes of an output, appended in order as its writer makes them: kept whole in memory, or
// handed on in blocks as they fill, so that an object written to a file is not also held whole.
#ifndef TOLVANEX_TOOL_OUTPUT_STREAM_H
#define TOLVANEX_TOOL_OUTPUT_STREAM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvanex {

class OutputStream {
public:
    // Where a full block goes; it may throw, which ends the writing.
    using Drain = std::function<void(std::string_view block)>;
    static constexpr std::size_t BLOCK = std::size_t{1} << 20;

    // Keeps every byte, for `take`.
    OutputStream() = default;
    // Hands every `blockSize` bytes to `drain`, and what is left at `finish`.
    explicit OutputStream(Drain drain, std::size_t blockSize = BLOCK)
        : drain_(std::move(drain)), blockSize_(blockSize) {
        buffer_.reserve(blockSize_);
    }
    OutputStream(const OutputStream &) = delete;
    OutputStream &operator=(const OutputStream &) = delete;

    void append(std::string_view bytes) {
        if (drain_ && buffer_.size() + bytes.size() > blockSize_) {
            spill(bytes);
            return;
        }
        buffer_.append(bytes);
    }
    void append(const std::uint8_t *bytes, std::size_t count) {
        append(std::string_view(reinterpret_cast<const char *>(bytes), count));
    }

    // The bytes appended so far, handed on or not.
    std::size_t size() const { return handedOn_ + buffer_.size(); }
    // Hands on what is left; a kept stream keeps it.
    void finish() {
        if (drain_ && !buffer_.empty()) handOn(buffer_);
        buffer_.clear();
    }
    // The bytes of a kept stream.
    std::string take() { return std::move(buffer_); }

private:
    void handOn(std::string_view bytes) {
        drain_(bytes);
        handedOn_ += bytes.size();
    }
    // Fills the block, hands it on, and goes on with the rest; a piece as large as a block
    // goes on without a copy.
    void spill(std::string_view bytes) {
        const std::size_t room = blockSize_ - buffer_.size();
        buffer_.append(bytes.substr(0, room));
        bytes.remove_prefix(room);
        handOn(buffer_);
        buffer_.clear();
        while (bytes.size() >= blockSize_) {
            handOn(bytes.substr(0, blockSize_));
            bytes.remove_prefix(blockSize_);
        }
        buffer_.append(bytes);
    }

    Drain drain_;
    std::size_t blockSize_ = 0;
    std::string buffer_;
    std::size_t handedOn_ = 0;
};

}  // namespace tolvanex

#endif
