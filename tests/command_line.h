#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "image/image_format.h"

// What the end-to-end tests of the command line's options share: a sample
// image whose parts' digests are known, with its listings and its part
// files, every entry of a scratch directory, and standard output read as JSON.
namespace pim2nb0::testing_support {

using Json = nlohmann::json;

// True when the program under test is a Windows one, pim2nb0.exe under wine.
bool is_windows_program();

// `name` in `folder` as the program spells it: Windows joins with a backslash.
std::string in_folder(const std::string& folder, const std::string& name);

// Every entry below the directory by its path there, with its bytes; a
// directory as "<dir>".
std::map<std::string, Bytes> tree(const ScratchDirectory& dir);

// --- A sample whose digests are known ------------------------------------------

// Two of the standard SHA-256 test messages (the million 'a's span several
// transfer blocks) and two short parts with the signatures of their types;
// slot 4 is empty. The digests were computed apart from this program.
struct KnownPart {
    std::string plain;
    const char* type;
    std::uint64_t offset;
    const char* sha256;
};

const std::array<KnownPart, PART_SLOT_COUNT>& known_parts();
Bytes known_part(std::size_t slot);
Bytes known_image();

// The rows of a split's listing, one a slot.
inline const std::array<std::string, PART_SLOT_COUNT> KNOWN_SPLIT_ROWS = {
    "Part 1 (EBOOT?) size: 0x9 Type: MSFLSH50\n",   "Part 2 (IPL?) size: 0x38 Type: Unknown\n",
    "Part 3 (IMGFS) size: 0xf4240 Type: Unknown\n", "Part 4 (GSM) size: 0x0 Type: N/A\n",
    "Part 5 (ExtROM) size: 0x4 Type: TrueFFS\n",
};

std::string known_split_listing(const std::string& image);

// The rows of a listing with --list, one a slot.
inline const std::array<std::string, PART_SLOT_COUNT> KNOWN_LIST_ROWS = {
    "Part 1 (EBOOT?) at 0x1000 size: 0x9 (9 bytes) Type: MSFLSH50\n"
    "    SHA-256: 2c7ee60a0d1bc268c1e3278d0dd6914b4ac894c2ea1a5ce3ecd590059123015f\n",
    "Part 2 (IPL?) at 0x1009 size: 0x38 (56 bytes) Type: Unknown\n"
    "    SHA-256: 248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1\n",
    "Part 3 (IMGFS) at 0x1041 size: 0xf4240 (1000000 bytes) Type: Unknown\n"
    "    SHA-256: cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0\n",
    "Part 4 (GSM) size: 0x0 (0 bytes) Type: N/A\n",
    "Part 5 (ExtROM) at 0xf5281 size: 0x4 (4 bytes) Type: TrueFFS\n"
    "    SHA-256: 1262850f16b54b90d7469ad597e569d093c3d1ae516ad8cc58704098557ff80d\n",
};

using Slots = std::set<std::size_t>;  // 1-based, as on the command line
inline const Slots ALL_SLOTS = {1, 2, 3, 4, 5};

// What a build would not carry over from an image.
struct Leftovers {
    std::uint64_t index_tail_nonzero = 0;
    std::uint64_t trailer = 0;
};

std::string known_listing(const std::string& image, const Slots& shown, Leftovers leftovers);

// An image with a dirty index tail (`tail` holds the offsets of the bytes
// set in it) and `trailer` bytes after part 5.
Bytes dirty_known_image(const std::vector<std::size_t>& tail, std::size_t trailer);

// The part files a split of known_image() writes, in `folder`.
void split_known_parts(const ScratchDirectory& dir, const std::string& folder = "");

// --- Runs ----------------------------------------------------------------------

// The whole of standard output as one JSON document, or a note of why it is not.
Json parsed(const std::string& out);

// The image from standard input, fed in pieces of `piece` bytes.
RunOptions fed(const Bytes& image, std::size_t piece = 4096);

// The digest of bytes as a listing gives it.
std::string file_digest(const Bytes& bytes);

}  // namespace pim2nb0::testing_support
