#include "cli/render_run.h"

#include <cinttypes>

#include "cli/json_writer.h"
#include "cli/shown_name.h"
#include "fileio/console.h"

namespace pim2nb0 {

namespace {

// A slot of a split or a build: the file written or read, or null.
Json moved_part(std::size_t slot, const std::string& file, const Report& report,
                const JsonListener& told) {
    // The offset is worked out from the sizes, as the report is read here for sizes and digests
    // only; the type comes from the listener.
    return slot_json(slot, file, report.sizes[slot], part_offset(report.sizes, slot),
                     told.types[slot], report.sha256[slot]);
}

// One entry a folder where the recovery found anything, as its text lines tell it.
Json recovery(const std::vector<SweepResult>& sweeps) {
    Json folders = Json::array();
    for (const SweepResult& sweep : sweeps) {
        Json commits = Json::array();
        for (Recovery done : sweep.recoveries) {
            commits.push_back(done == Recovery::finished ? "finished" : "rolled_back");
        }
        Json folder;
        folder["folder"] = sweep.folder;
        folder["commits"] = std::move(commits);
        folder["removed"] = sweep.removed;
        folders.push_back(std::move(folder));
    }
    return folders;
}

}  // namespace

void JsonListener::swept(const SweepResult& sweep) {
    // Either kind of result is enough for an entry; a sweep with neither is dropped, so recovery()
    // needs no check of its own.
    if (!sweep.recoveries.empty() || !sweep.removed.empty()) {
        sweeps.push_back(sweep);
    }
}

void JsonListener::part_measured(std::size_t slot, std::uint32_t /*size*/,
                                 const std::string& file) {
    files[slot] = file;
}

void JsonListener::image_begun(const std::string& file) {
    image = file;
}

void JsonListener::part_begun(std::size_t slot, std::uint32_t /*size*/, const std::string& file) {
    files[slot] = file;
}

// A slot that gets no such call keeps the value its array element was initialised with.
void JsonListener::part_typed(std::size_t slot, PartType type) {
    types[slot] = type;
}

void JsonListener::moved(std::uint64_t done, std::uint64_t total) {
    if (progress_) {
        progress_->update(done, total);
    }
}

std::string split_json(const std::string& image_name, const Request& request, const Report& report,
                       const JsonListener& told) {
    Json parts = Json::array();
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        bool written = report.sizes[slot] != 0 && request.takes(slot);
        parts.push_back(moved_part(slot, written ? told.files[slot] : std::string(), report, told));
    }
    Json document = json_document();
    document["image"] = image_name;
    document["folder"] = folder_or_here(request.folder);
    document["parts"] = std::move(parts);
    document["recovery"] = recovery(told.sweeps);
    document["left_over"] = report.left_over;
    return json_text(document);
}

std::string build_json(const Request& request, const Report& report, const JsonListener& told) {
    Json parts = Json::array();
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        parts.push_back(moved_part(slot, told.files[slot], report, told));
    }
    Json document = json_document();
    document["image"] = told.image;
    document["image_size"] = report.image_size;
    document["image_sha256"] = to_hex(report.image_sha256);
    document["folder"] = folder_or_here(request.folder);
    document["parts"] = std::move(parts);
    document["recovery"] = recovery(told.sweeps);
    return json_text(document);
}

void TextListing::erase_progress() {
    if (progress_) {
        // Sends out listing text still in the buffer first, so that it can't turn up after what
        // the progress line writes next.
        std::fflush(out_);
        progress_->erase();
    }
}

void TextListing::moved(std::uint64_t done, std::uint64_t total) {
    if (progress_) {
        std::fflush(out_);
        progress_->update(done, total);
    }
}

void TextListing::swept(const SweepResult& sweep) {
    print_sweep(out_, sweep, backslash_);
}

void TextListing::split_begun(const std::string& image) {
    print_input_line(out_, image, backslash_);
}

void TextListing::part_measured(std::size_t slot, std::uint32_t size, const std::string& /*file*/) {
    erase_progress();
    print(out_, "%s size: 0x%" PRIx32 "\n", part_heading(slot, "").c_str(), size);
}

void TextListing::image_begun(const std::string& file) {
    erase_progress();
    print(out_, "\nOutput file: %s\n", shown_name(file, backslash_).c_str());
    print(out_, "Writing indices...\n");
}

void TextListing::part_begun(std::size_t slot, std::uint32_t size, const std::string& file) {
    erase_progress();
    if (run_ == Run::build) {
        print(out_, "Writing from %s, Type=", shown_name(file, backslash_).c_str());
        line_open_ = true;
        return;
    }
    print(out_, "%s size: 0x%" PRIx32 " Type: ", part_heading(slot).c_str(), size);
    if (size == 0) {
        print(out_, "N/A\n");
    } else {
        line_open_ = true;
    }
}

void TextListing::part_typed(std::size_t /*slot*/, PartType type) {
    erase_progress();
    print(out_, "%s\n", part_type_name(type));
    // The type was the missing end of the line that part_begun started, so a later failure needs
    // no extra line end.
    line_open_ = false;
}

void TextListing::failed(const RunFailure& failure, bool original_form) {
    erase_progress();
    if (line_open_) {
        print(out_, "\n");
        line_open_ = false;
    }
    if (original_form) {
        print_failure(out_, failure);
    } else {
        print_diagnostic(failure);
    }
}

void RecoveryOnly::swept(const SweepResult& sweep) {
    print_sweep(stderr, sweep);
}

RunRendering::RunRendering(std::FILE* out, ReportForm form, TextListing::Run run,
                           RunProgress& progress, bool original_form)
    : out_(out),
      form_(form),
      original_form_(original_form),
      run_(run),
      progress_(progress),
      listing_(out, run, progress.line(), original_form ? Backslash::kept : Backslash::escaped),
      told_(progress.line()) {
    if (form_ == ReportForm::text) {
        print_banner(out_);
    }
}

Listener& RunRendering::listener() {
    return in_form(
        form_, [this]() -> Listener& { return listing_; },
        [this]() -> Listener& { return recovery_; }, [this]() -> Listener& { return told_; });
}

namespace {

// On standard error, where a JSON document or a listing is not broken by it.
void print_note(const Report& report) {
    if (!report.note.empty()) {
        print(stderr, "%s\n", shown_name(report.note).c_str());
    }
}

}  // namespace

void RunRendering::ended(const std::string& image_name, const Request& request,
                         const Report& report) {
    show(image_name, request, report);
    // A warning, in every form, --quiet too.
    progress_.end();
    if (!report.left_over.empty()) {
        flush_standard_output();
    }
    for (const std::string& file : report.left_over) {
        print(stderr, "pim2nb0: %s\n", left_over_note(shown_name(file)).c_str());
    }
}

void RunRendering::show(const std::string& image_name, const Request& request,
                        const Report& report) {
    const auto text = [&] {
        print_note(report);
        if (report.failure) {
            listing_.failed(report.failure, original_form_);
        }
    };
    const auto quiet = [&] {
        print_note(report);
        if (report.failure) {
            print_diagnostic(report.failure);
        }
    };
    const auto json = [&] {
        progress_.end();
        print_note(report);
        if (report.failure) {
            // No object then: what the recovery did goes with the failure.
            for (const SweepResult& sweep : told_.sweeps) {
                print_sweep(stderr, sweep);
            }
            print_diagnostic(report.failure);
            return;
        }
        write_text(out_, run_ == TextListing::Run::build
                             ? build_json(request, report, told_)
                             : split_json(image_name, request, report, told_));
    };
    in_form(form_, text, quiet, json);
}

}  // namespace pim2nb0
