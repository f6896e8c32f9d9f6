#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "convert/request.h"
#include "convert/sha256.h"
#include "image/byte_view.h"
#include "image/image_format.h"

namespace pim2nb0 {

// The probe's window: it judges a part by its first bytes, this many or all
// of a shorter part.
constexpr std::size_t TYPE_PROBE_WINDOW = 1000;

// A part moves in blocks of this size, read straight into one buffer,
// transformed there and written from it.
constexpr std::size_t TRANSFER_BLOCK_SIZE = std::size_t{256} * 1024;
constexpr std::size_t MEMORY_PAGE_SIZE = 4096;

// How a transfer moves its blocks: through `buffer`, `block` bytes at a
// time. The system copies a block between its page cache and the buffer
// fastest where both lie alike in their pages, and a part's first byte seldom
// lies at the start of a page of the image: so each side's block sits in the
// buffer at the offset in a page of that side's next byte (`source_phase`,
// `sink_phase`), and the bytes move from the one place to the other in the
// program's memory, where the transform touches them anyway. The buffer
// holds a block past either offset; `block` is a multiple of MEMORY_PAGE_SIZE
// wherever the phases are used, so that they stay as they are.
struct BlockPlan {
    MutableByteView buffer;
    std::size_t block = 0;
    std::size_t source_phase = 0;
    std::size_t sink_phase = 0;
};

// The run's one buffer, page-aligned, for a part whose first byte is at
// `source_offset` in its source and `sink_offset` in its sink.
BlockPlan run_buffer(std::uint64_t source_offset, std::uint64_t sink_offset);

// The probe must see plain bytes: a Split transforms each block before the
// probe looks at it, a Build after.
enum class TransferOrder { split, build };

struct TransferResult {
    enum class Stop { none, source_ended, read_failed, write_failed };
    Stop stop = Stop::none;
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

// Where a part's type goes once its first bytes are read, where not to the
// listener.
class TypeReceiver {
public:
    virtual void part_typed(std::size_t slot, PartType type) = 0;

protected:
    ~TypeReceiver() = default;
};

// Tells the listener the bytes moved of all `total` the run moves, part
// after part. Each part is begun with what varies: whether its plain bytes
// are hashed, and where its type goes: to `types` where one is given, to the
// listener otherwise.
class PartProgress final : public TransferWatcher {
public:
    PartProgress(Listener& listener, std::uint64_t total) : listener_(listener), total_(total) {}

    void begin(std::size_t slot, bool hashed, TypeReceiver* types = nullptr) {
        slot_ = slot;
        hashed_ = hashed;
        types_ = types;
    }
    void typed(PartType type) override {
        if (types_) {
            types_->part_typed(slot_, type);
        } else {
            listener_.part_typed(slot_, type);
        }
    }
    void moved(ByteView plain) override {
        if (hashed_) {
            sha256_.update(plain);
        }
        done_ += plain.size;
        listener_.moved(done_, total_);
    }
    // Of the plain bytes hashed since the last one.
    Sha256Digest digest() { return sha256_.finish(); }

private:
    Listener& listener_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::size_t slot_ = 0;
    bool hashed_ = false;
    TypeReceiver* types_ = nullptr;
    Sha256 sha256_;
};

// A failed transfer of a part of `size` bytes, as the line that reports it.
RunFailure transfer_failure(const TransferResult& result, const std::string& source,
                            const std::string& sink, std::uint32_t size);

// Moves `size` bytes from `source` to `sink` a block at a time, as `plan`
// says. A block that the source cannot fill is never written.
// Source: std::size_t read(MutableByteView, std::error_code&), short only at its end.
// Sink: std::error_code write(ByteView), which writes all or fails.
template <typename Source, typename Sink>
TransferResult transfer_part(Source& source, Sink& sink, std::uint32_t size, TransferOrder order,
                             const BlockPlan& plan, TransferWatcher& watcher) {
    TransferResult result;
    const std::size_t window = size < TYPE_PROBE_WINDOW ? size : TYPE_PROBE_WINDOW;
    bool typed = false;
    std::uint32_t remaining = size;
    while (remaining > 0) {
        std::size_t want = remaining < plan.block ? remaining : plan.block;
        MutableByteView block{plan.buffer.data + plan.source_phase, want};
        std::size_t got = source.read(block, result.error);
        result.bytes_read += got;
        MutableByteView read = block.first(got);
        MutableByteView bytes{plan.buffer.data + plan.sink_phase, got};
        // The probe and the watcher see plain bytes: a Split's once moved, a
        // Build's before.
        MutableByteView plain = order == TransferOrder::split ? bytes : read;
        if (order == TransferOrder::split) {
            move_transformed(bytes.data, read);
        }
        // cppcheck-suppress knownConditionTrueFalse
        if (!typed && got >= window) {
            watcher.typed(probe_part_type(plain.first(window)));
            typed = true;
        }
        if (got < block.size) {
            result.stop = result.error ? TransferResult::Stop::read_failed
                                       : TransferResult::Stop::source_ended;
            return result;
        }
        watcher.moved(plain);
        if (order == TransferOrder::build) {
            move_transformed(bytes.data, read);
        }
        result.error = sink.write(bytes);
        if (result.error) {
            result.stop = TransferResult::Stop::write_failed;
            return result;
        }
        remaining -= static_cast<std::uint32_t>(got);
    }
    return result;
}

}  // namespace pim2nb0
