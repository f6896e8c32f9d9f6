#pragma once

#include <cstdio>
#include <string>

#include "cli/progress.h"
#include "cli/render_text.h"
#include "convert/request.h"

namespace pim2nb0 {

// "0x" and lower-case hexadecimal digits, as the listings show sizes and offsets.
std::string hex(std::uint64_t value);

// The text listing of an image, after the banner: a row for each slot chosen,
// its digest on a line of its own, then what a build from these parts
// would not carry over.
std::string list_text(const std::string& image_name, const ListReport& report);

// The text listing's rows on `out`, each as soon as its slot's bytes are
// read, the progress line erased before it.
class ListingAsRead final : public Listener {
public:
    ListingAsRead(std::FILE* out, ProgressLine* progress) : out_(out), progress_(progress) {}
    void moved(std::uint64_t done, std::uint64_t total) override;
    void part_listed(std::size_t slot, const ListedPart& part) override;

private:
    std::FILE* out_;
    ProgressLine* progress_;
};

// The listing as one JSON object, pretty-printed, ending in a line end.
// Bytes of the image name that are not UTF-8 come out as U+FFFD.
std::string list_json(const std::string& image_name, const ListReport& report);

// The listing in the form asked for: the banner and the input line before
// the image is read, the rows as it is (ListingAsRead), then the rest, or
// the JSON object, or the failure on standard error.
// On `out`, the failure on standard error.
void begin_list(std::FILE* out, ReportForm form, const std::string& image_name);
void end_list(std::FILE* out, ReportForm form, const std::string& image_name,
              const ListReport& report);

}  // namespace pim2nb0
