#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "image/byte_view.h"
#include "image/image_format.h"

namespace pim2nb0 {

// The probe's window: it judges a part by its first bytes, this many or all
// of a shorter part.
constexpr std::size_t TRANSFER_CHUNK_SIZE = 1000;

// A part moves in blocks of this size, read straight into one buffer,
// transformed in place and written from it.
constexpr std::size_t TRANSFER_BLOCK_SIZE = std::size_t{256} * 1024;

// The run's one block buffer, TRANSFER_BLOCK_SIZE bytes.
MutableByteView transfer_buffer();

// The probe must see plain bytes: a Split transforms each block before the
// probe looks at it, a Build after.
enum class TransferOrder { split, build };

struct TransferResult {
    enum class Failure { none, source_ended, read_failed, write_failed };
    Failure failure = Failure::none;
    std::error_code error;
    std::uint64_t bytes_read = 0;
};

// Told the part's type once its first bytes are read, and every block in
// plain bytes before it is written.
class TransferWatcher {
public:
    virtual void typed(PartType type) = 0;
    virtual void moved(ByteView plain) = 0;

protected:
    ~TransferWatcher() = default;
};

// Takes every block and keeps none, for a part that is read but not written.
struct DiscardingSink {
    static std::error_code write(ByteView /*block*/) { return {}; }
};

// Moves `size` bytes from `source` to `sink` through `buffer`, a block at a
// time. A block that the source cannot fill is never written.
// Source: std::size_t read(MutableByteView, std::error_code&), short only at its end.
// Sink: std::error_code write(ByteView), which writes all or fails.
template <typename Source, typename Sink>
TransferResult transfer_part(Source& source, Sink& sink, std::uint32_t size, TransferOrder order,
                             MutableByteView buffer, TransferWatcher& watcher) {
    TransferResult result;
    const std::size_t window = size < TRANSFER_CHUNK_SIZE ? size : TRANSFER_CHUNK_SIZE;
    bool typed = false;
    std::uint32_t remaining = size;
    while (remaining > 0) {
        MutableByteView block = buffer.first(remaining);
        std::size_t got = source.read(block, result.error);
        result.bytes_read += got;
        MutableByteView bytes = block.first(got);
        if (order == TransferOrder::split) {
            transform_part_bytes(bytes);
        }
        // cppcheck-suppress knownConditionTrueFalse
        if (!typed && got >= window) {
            watcher.typed(probe_part_type(bytes.first(window)));
            typed = true;
        }
        if (got < block.size) {
            result.failure = result.error ? TransferResult::Failure::read_failed
                                          : TransferResult::Failure::source_ended;
            return result;
        }
        watcher.moved(bytes);
        if (order == TransferOrder::build) {
            transform_part_bytes(bytes);
        }
        result.error = sink.write(bytes);
        if (result.error) {
            result.failure = TransferResult::Failure::write_failed;
            return result;
        }
        remaining -= static_cast<std::uint32_t>(got);
    }
    return result;
}

}  // namespace pim2nb0
