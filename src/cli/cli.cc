#include "cli/cli.h"

#include <cstdio>
#include <cstring>

#include "cli/render_text.h"
#include "convert/build.h"
#include "convert/split.h"
#include "fileio/output_file.h"
#include "fileio/text_output.h"

namespace pim2nb0 {

namespace {

bool is_build_switch(const char* argument) {
    return std::strcmp(argument, "/b") == 0 || std::strcmp(argument, "/B") == 0;
}

ExitStatus run_listed(const Request& request, TextListing::Mode mode) {
    TextListing listing(stdout, mode);
    Report report = mode == TextListing::Mode::build ? build_image(request, listing)
                                                     : split_image(request, listing);
    if (report.failure) {
        listing.failed(report.failure);
        return ExitStatus::failure;
    }
    return ExitStatus::success;
}

}  // namespace

const char* program_base_name(const char* argument0) {
    const char* backslash = std::strrchr(argument0, '\\');
    return backslash ? backslash + 1 : argument0;
}

ExitStatus run(int argc, const char* const* argv) {
    install_interrupt_cleanup();
    print_banner(stdout);
    ExitStatus status = ExitStatus::failure;
    if (argc < 2) {
        print_usage(stdout, program_base_name(argc > 0 && argv[0] ? argv[0] : ""));
    } else if (is_build_switch(argv[1])) {
        status = run_listed(Request{}, TextListing::Mode::build);
    } else {
        Request request;
        request.image = argv[1];
        print_input_line(stdout, request.image);
        status = run_listed(request, TextListing::Mode::split);
    }
    if (std::error_code error = flush_standard_output()) {
        print(stderr, "pim2nb0: cannot write to standard output: %s\n", error.message().c_str());
        status = ExitStatus::failure;
    }
    return status;
}

}  // namespace pim2nb0
