#pragma once

#include <cstdint>
#include <cstdio>
#include <system_error>

#include "image/byte_view.h"
#include "image/image_format.h"

namespace pim2nb0 {

constexpr std::size_t TRANSFER_CHUNK_SIZE = 1000;

// The probe must see plain bytes: a Split transforms each chunk before the
// probe looks at it, a Build after.
enum class TransferOrder { split, build };

struct TransferResult {
    enum class Failure { none, source_ended, read_failed, write_failed };
    Failure failure = Failure::none;
    std::error_code error;
    std::uint64_t bytes_read = 0;
    bool type_printed = false;
};

// Moves `size` bytes from `source` to `sink` in chunks of TRANSFER_CHUNK_SIZE
// and prints the part type of the first chunk on standard output.
// Source: std::size_t read(MutableByteView, std::error_code&), short only at its end.
// Sink: std::error_code write(ByteView).
template <typename Source, typename Sink>
TransferResult transfer_part(Source& source, Sink& sink, std::uint32_t size, TransferOrder order) {
    std::uint8_t buffer[TRANSFER_CHUNK_SIZE];
    TransferResult result;
    std::uint32_t remaining = size;
    while (remaining > 0) {
        MutableByteView chunk{buffer,
                              remaining < TRANSFER_CHUNK_SIZE ? remaining : TRANSFER_CHUNK_SIZE};
        std::size_t got = source.read(chunk, result.error);
        result.bytes_read += got;
        if (got < chunk.size) {
            result.failure = result.error ? TransferResult::Failure::read_failed
                                          : TransferResult::Failure::source_ended;
            return result;
        }
        if (order == TransferOrder::split) {
            transform_part_bytes(chunk);
        }
        if (!result.type_printed) {
            std::printf("%s\n", part_type_name(probe_part_type(chunk)));
            result.type_printed = true;
        }
        if (order == TransferOrder::build) {
            transform_part_bytes(chunk);
        }
        result.error = sink.write(chunk);
        if (result.error) {
            result.failure = TransferResult::Failure::write_failed;
            return result;
        }
        remaining -= static_cast<std::uint32_t>(chunk.size);
    }
    return result;
}

}  // namespace pim2nb0
