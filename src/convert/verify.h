#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "convert/request.h"
#include "convert/sha256.h"
#include "image/image_format.h"

namespace pim2nb0 {

// How a slot's part file stands against the image's part.
enum class Verdict {
    matches,    // the same bytes; or an empty slot with an empty part file
    differs,    // other bytes, or another length
    missing,    // no part file for a part of the image
    left_over,  // a part file with bytes for a slot that is empty in the image
    empty,      // an empty slot and no part file
};

struct VerifiedPart {
    bool checked = false;  // chosen, and reached before any failure
    Verdict verdict = Verdict::empty;
    std::string file;  // the part file's path
    // The image's part: where its bytes lie, its type, the SHA-256 of its
    // plain bytes (with Request::digests).
    std::uint32_t size = 0;
    std::uint64_t offset = 0;
    PartType type = PartType::unknown;
    Sha256Digest sha256{};
    // The part file, where there is one: its length, the SHA-256 of its
    // bytes (with Request::digests), and the first offset where it and the
    // part disagree, the shorter one's end if one is the other's start.
    bool file_found = false;
    std::uint64_t file_size = 0;
    Sha256Digest file_sha256{};
    std::optional<std::uint64_t> first_difference;
};

struct VerifyReport {
    RunFailure failure;
    std::array<VerifiedPart, PART_SLOT_COUNT> parts{};
    SlotChoice chosen{};  // all without --parts

    // Every chosen slot matches, or is empty without a part file.
    bool all_match() const;
};

// Compares the part files in the request's folder with the image's parts
// and writes nothing. It holds the folder's lock while it reads, so that it
// never sees a run's commit half done.
[[nodiscard]] VerifyReport verify_image(const Request& request, Listener& listener);

}  // namespace pim2nb0
