/*
 * Gives the fuzzers a scratch directory, a check that aborts the process, and helpers that make,
 * encode and compare part bytes. An input's files are written and read between enter and leave,
 * because write_file takes names relative to the working directory. The directory and the check
 * share live_directory, through which a broken promise still finds the directory to remove.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace pim2nb0::fuzzing {

namespace fs = std::filesystem;

namespace {

// The one directory of this process, removed also when a promise breaks.
FuzzDirectory* live_directory = nullptr;

}  // namespace

void require(bool holds, const char* promise) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", promise);
        if (live_directory) {
            // abort runs no destructors, so the directory is removed by hand. This also returns to
            // the home directory, where a relative path for libFuzzer's saved input belongs.
            live_directory->remove();
        }
        std::abort();
    }
}

FuzzDirectory::FuzzDirectory() : home_(fs::current_path()) {
    live_directory = this;
    const char* base = std::getenv("TMPDIR");
    fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::random_device random;
    // create_directory returns false for a directory that exists already, so a taken name leads to
    // another random number.
    do {
        path_ = parent / ("pim2nb0-fuzz-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
}

FuzzDirectory::~FuzzDirectory() {
    remove();
}

void FuzzDirectory::remove() {
    // Cleared first, so that no later failure comes back to a removed directory. The process then
    // steps out of the directory before deleting it, and file system errors are dropped because
    // the destructor and require both call this.
    live_directory = nullptr;
    std::error_code ignored;
    fs::current_path(home_, ignored);
    fs::remove_all(path_, ignored);
}

void FuzzDirectory::enter() {
    empty();
    fs::current_path(path_);
}

void FuzzDirectory::leave() {
    fs::current_path(home_);
    empty();
}

void FuzzDirectory::empty() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
        fs::remove_all(entry.path());
    }
}

std::map<std::string, Bytes> FuzzDirectory::contents() const {
    std::map<std::string, Bytes> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
        // is_regular_file follows links, so a link to a regular file is caught only by the second
        // test.
        require(entry.is_regular_file() && !entry.is_symlink(), "only regular files are written");
        std::ifstream in(entry.path(), std::ios::binary);
        entries[entry.path().filename().string()] =
            Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return entries;
}

void write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    require(static_cast<bool>(out), "the fuzzer can write its input file");
}

// Inverting the same bits twice restores them, so one function serves both directions: 0x00
// becomes 0x23, and 0x23 becomes 0x00.
Bytes toggled(Bytes bytes) {
    for (std::uint8_t& byte : bytes) {
        byte ^= 0x23;
    }
    return bytes;
}

// For example, the bytes 01 02 00 AA BB 00 give the first slot the part AA BB and the second none;
// the input then ends, so the other slots have none either.
PartSet decode_part_set(const std::uint8_t* data, std::size_t size) {
    PartSet parts;
    std::size_t at = 0;
    for (std::optional<Bytes>& part : parts) {
        if (at >= size) {
            break;
        }
        bool exists = (data[at++] & 1) != 0;
        if (!exists) {
            continue;
        }
        std::size_t length = 0;
        for (unsigned shift = 0; shift < 16 && at < size; shift += 8) {
            length |= std::size_t{data[at++]} << shift;
        }
        // A length past the end is cut to what is left. A tag of 1 as the very last byte therefore
        // still makes a part file, an empty one.
        length = std::min(length, size - at);
        part = Bytes(data + at, data + at + length);
        at += length;
    }
    return parts;
}

Bytes encode_part_set(const PartSet& parts) {
    Bytes encoded;
    for (const std::optional<Bytes>& part : parts) {
        encoded.push_back(part ? 1 : 0);
        if (part) {
            require(part->size() <= 0xFFFF, "a part to encode fits a 16-bit length");
            encoded.push_back(static_cast<std::uint8_t>(part->size()));
            encoded.push_back(static_cast<std::uint8_t>(part->size() >> 8));
            encoded.insert(encoded.end(), part->begin(), part->end());
        }
    }
    return encoded;
}

}  // namespace pim2nb0::fuzzing
