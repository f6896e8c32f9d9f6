#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/folder_report.h"
#include "convert/sha256.h"
#include "fileio/disk.h"
#include "image/image_format.h"

// What an operation is asked to do, what it tells while it works, and what
// it gives back: a split's and a build's Report, a listing's ListReport, a
// comparison's VerifyReport. The operations print nothing: the command line
// renders.
namespace pim2nb0 {

// The image name that stands for standard input, and the output name of a
// split that stands for standard output.
constexpr const char* STANDARD_INPUT_NAME = "-";
constexpr const char* STANDARD_OUTPUT_NAME = "-";

// The folder as a name to open or show: "." for the working directory ("").
inline const char* folder_or_here(const std::string& folder) {
    return folder.empty() ? "." : folder.c_str();
}

struct Request {
    std::string folder;  // of the part files and the built image; empty: the working directory
    std::string image;   // to split or list; STANDARD_INPUT_NAME for standard input
    std::optional<SlotChoice> parts;  // all when none were chosen
    // The image a build writes; empty: zm61_new.pim in the folder. For a
    // split of one slot, STANDARD_OUTPUT_NAME: its part goes to
    // `output_stream`, which the caller opened, and no file is written.
    std::string output;
    OpenFile* output_stream = nullptr;
    bool digests = false;  // hash what the run moves (Report)

    // Whether the run takes slot `slot` (0-based): every slot unless some were chosen.
    bool takes(std::size_t slot) const { return !parts || (*parts)[slot]; }
};

// Why an operation stopped: one "Cannot <action> <file>: <reason>" line, an
// image that could not be opened at all, or a build in a folder (`file`)
// without any part file.
struct RunFailure {
    enum class Cause { none, image_not_opened, no_part_files, other };
    Cause cause = Cause::none;
    std::string action;
    std::string file;
    std::string reason;
    // Only where a commit failed and undoing it failed too: the undo that
    // failed, and what each file the commit touched now is.
    std::string undo_file;
    std::string undo_reason;
    std::vector<CommitFileState> states;
    // A line after it, where the files are not as they were or the user
    // has something to do: what is so, and what the next run does.
    std::string note;

    explicit operator bool() const { return cause != Cause::none; }
};

// "Cannot <action> <file>: <reason>".
RunFailure cannot(const char* action, const std::string& file, const std::string& reason);

// "Cannot <action> <file>: not a regular file", for a folder, a device or a
// pipe where a run reads or writes a file.
RunFailure not_a_regular_file(const char* action, const std::string& file);

// "part 3 (IMGFS)", for messages.
std::string slot_title(std::size_t slot);

struct ListedPart;

// Told as the work goes, in this order: what was swept from the folder
// (leftovers of runs killed outright); a split begins its image; a build's
// survey measures each part file it finds, then begins the image; both modes
// begin each part (a split every slot, a build the non-empty ones), type it
// once its first bytes are read, and count the bytes moved of all there are
// to move. A listing tells each slot it shows once its bytes are read.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void swept(const SweepResult& sweep);
    virtual void split_begun(const std::string& image);
    virtual void part_measured(std::size_t slot, std::uint32_t size, const std::string& file);
    virtual void image_begun(const std::string& file);
    virtual void part_begun(std::size_t slot, std::uint32_t size, const std::string& file);
    virtual void part_typed(std::size_t slot, PartType type);
    virtual void moved(std::uint64_t done, std::uint64_t total);
    virtual void part_listed(std::size_t slot, const ListedPart& part);
};

struct Report {
    RunFailure failure;
    SlotSizes sizes{};
    // With Request::digests: of each non-empty part's plain bytes, and of a
    // build's whole image, which has `image_size` bytes.
    std::array<Sha256Digest, PART_SLOT_COUNT> sha256{};
    Sha256Digest image_sha256{};
    std::uint64_t image_size = 0;
    // Where the run did its job but could not clean up after it: one line
    // that says every file is new and what the next run removes.
    std::string note;
    // Of a split that committed: the part files, with bytes, of the slots
    // the image leaves empty, which it did not touch and a build in that
    // folder takes in.
    std::vector<std::string> left_over;
};

// What a listing finds in an image, which it reads without writing anything.
struct ListedPart {
    std::uint32_t size = 0;
    std::uint64_t offset = 0;           // of the part's bytes in the image
    PartType type = PartType::unknown;  // of an empty slot: none, whatever this says
    Sha256Digest sha256{};              // of the part's plain bytes
};

struct ListReport {
    RunFailure failure;
    std::uint64_t image_size = 0;  // bytes in the image
    std::array<ListedPart, PART_SLOT_COUNT> parts{};
    SlotChoice chosen{};  // all without --parts
    // What a build from the parts would not carry over: the bytes of the
    // index block after the slot sizes that are not zero, and whatever
    // follows part 5.
    std::uint64_t index_tail_nonzero = 0;
    std::uint64_t trailer_offset = 0;  // where part 5 ends
    std::uint64_t trailer_size = 0;    // bytes from there to the end of the image
};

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

}  // namespace pim2nb0
