#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/folder_report.h"
#include "convert/sha256.h"
#include "image/image_format.h"

// What an operation is asked to do, what it tells while it works, and what
// it gives back. The operations print nothing: the command line renders.
namespace pim2nb0 {

// The image name that stands for standard input.
constexpr const char* STANDARD_INPUT_NAME = "-";

struct Request {
    std::string folder;  // of the part files and the built image; empty: the working directory
    std::string image;   // to split or list; STANDARD_INPUT_NAME for standard input
    std::optional<SlotChoice> parts;  // all when none were chosen
    std::string output;               // the image a build writes; empty: zm61_new.pim in the folder
    bool digests = false;             // hash what the run moves (Report)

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

// "part 3 (IMGFS)", for messages.
std::string slot_title(std::size_t slot);

// Told as the work goes, in this order: what was swept from the folder
// (leftovers of runs killed outright); a split begins its image; a build's
// survey measures each part file it finds, then begins the image; both modes
// begin each part (a split every slot, a build the non-empty ones), type it
// once its first bytes are read, and count the bytes moved of all there are
// to move.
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
};

struct Report {
    RunFailure failure;
    SlotSizes sizes{};
    // With Request::digests: of each non-empty part's plain bytes, and of a
    // build's whole image, which has `image_size` bytes.
    std::array<Sha256Digest, PART_SLOT_COUNT> sha256{};
    Sha256Digest image_sha256{};
    std::uint64_t image_size = 0;
};

}  // namespace pim2nb0
