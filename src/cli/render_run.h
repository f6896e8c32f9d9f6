#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "cli/render_text.h"
#include "convert/request.h"

// A split's or a build's report, both forms side by side: the listing,
// told line by line as the work goes, and the JSON object, from what the
// run told.
namespace pim2nb0 {

// The listing of a split or a build, line by line as the work goes; a line
// left open by a failure is ended before the failure's own. A progress line,
// where there is one, is erased before each piece of the listing.
class TextListing final : public Listener {
public:
    enum class Run { split, build };
    // Names shown as the original forms show them with Backslash::kept.
    TextListing(std::FILE* out, Run run, ProgressLine* progress = nullptr,
                Backslash backslash = Backslash::escaped)
        : out_(out), run_(run), progress_(progress), backslash_(backslash) {}

    void swept(const SweepResult& sweep) override;
    void split_begun(const std::string& image) override;
    void part_measured(std::size_t slot, std::uint32_t size, const std::string& file) override;
    void image_begun(const std::string& file) override;
    void part_begun(std::size_t slot, std::uint32_t size, const std::string& file) override;
    void part_typed(std::size_t slot, PartType type) override;
    void moved(std::uint64_t done, std::uint64_t total) override;

    // In the listing where the form is an original one, or else on standard error.
    void failed(const RunFailure& failure, bool original_form);

private:
    void erase_progress();

    std::FILE* out_;
    Run run_;
    ProgressLine* progress_;
    Backslash backslash_;
    bool line_open_ = false;
};

// What a split or a build tells as it works, kept for its JSON object; the
// bytes moved go to the progress line, where there is one.
class JsonListener final : public Listener {
public:
    explicit JsonListener(ProgressLine* progress) : progress_(progress) {}

    void swept(const SweepResult& sweep) override;
    void part_measured(std::size_t slot, std::uint32_t size, const std::string& file) override;
    void image_begun(const std::string& file) override;
    void part_begun(std::size_t slot, std::uint32_t size, const std::string& file) override;
    void part_typed(std::size_t slot, PartType type) override;
    void moved(std::uint64_t done, std::uint64_t total) override;

    std::string image;                               // the image a build wrote
    std::array<std::string, PART_SLOT_COUNT> files;  // the part file of each slot begun
    std::array<PartType, PART_SLOT_COUNT> types{};
    // What the recovery did in each folder where it found anything.
    std::vector<SweepResult> sweeps;

private:
    ProgressLine* progress_;
};

// A split that committed, as one JSON object: the part files it wrote are
// those of the slots chosen (all without --parts) that are not empty. Both
// it and a build tell under "recovery" what was recovered and removed first.
std::string split_json(const std::string& image_name, const Request& request, const Report& report,
                       const JsonListener& told);

// A build that committed, as one JSON object.
std::string build_json(const Request& request, const Report& report, const JsonListener& told);

// Tells only what the recovery did, on standard error, where a run with
// --quiet shows nothing else.
class RecoveryOnly final : public Listener {
public:
    void swept(const SweepResult& sweep) override;
};

// A split or a build shown in the form asked for, from the banner on: told
// as it works, then its end. The listing ends with the failure's line;
// --quiet shows the failure alone; --json writes its object once the run
// ended and the progress line is gone, or else the failure on standard
// error, after what the recovery did.
class RunRendering {
public:
    // The banner, the listing and the JSON object on `out`.
    RunRendering(std::FILE* out, ReportForm form, TextListing::Run run, RunProgress& progress,
                 bool original_form);
    RunRendering(const RunRendering&) = delete;
    RunRendering& operator=(const RunRendering&) = delete;

    Listener& listener();
    // Then, on standard error, the part files a split left as they were in
    // slots its image leaves empty.
    void ended(const std::string& image_name, const Request& request, const Report& report);

private:
    void show(const std::string& image_name, const Request& request, const Report& report);

    std::FILE* out_;
    ReportForm form_;
    bool original_form_;
    TextListing::Run run_;
    RunProgress& progress_;
    TextListing listing_;
    RecoveryOnly recovery_;
    JsonListener told_;
};

}  // namespace pim2nb0
