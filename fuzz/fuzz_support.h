#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/image_format.h"

namespace pim2nb0::fuzzing {

using Bytes = std::vector<std::uint8_t>;

// Reports a broken promise with the input that libFuzzer is about to save.
void require(bool holds, const char* promise);

// A directory of the fuzzer's own under TMPDIR, removed when the process
// exits. It is the working directory only while an input runs, so
// that libFuzzer's relative corpus paths keep working, and it is emptied
// before and after every input, so that each input sees the same state.
class FuzzDirectory {
public:
    FuzzDirectory();
    FuzzDirectory(const FuzzDirectory&) = delete;
    FuzzDirectory& operator=(const FuzzDirectory&) = delete;
    ~FuzzDirectory();

    void enter();
    void leave();
    // Every entry, regular files with their bytes; anything else fails `require`.
    std::map<std::string, Bytes> contents() const;
    // Also when a promise breaks; a sanitizer's report leaves it behind.
    void remove();

private:
    void empty() const;

    std::filesystem::path path_;
    std::filesystem::path home_;
};

void write_file(const std::string& name, const std::uint8_t* data, std::size_t size);

// Stored and plain part bytes, worked out apart from the code under test:
// bits 0, 1 and 5 of every byte inverted.
Bytes toggled(Bytes bytes);

// The part files of a round trip: for each slot, none, or one with its bytes.
using PartSet = std::array<std::optional<Bytes>, PART_SLOT_COUNT>;

// The round-trip fuzzer's input: for each slot in turn a tag byte whose low
// bit says whether the part file exists, and for one that does a
// little-endian 16-bit length and that many bytes, fewer where the input
// ends. Slots past the end of the input have no part file.
PartSet decode_part_set(const std::uint8_t* data, std::size_t size);
Bytes encode_part_set(const PartSet& parts);

}  // namespace pim2nb0::fuzzing
