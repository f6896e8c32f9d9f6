#include "cli/cli.h"

#include <cstdio>
#include <cstring>

#include "convert/convert.h"
#include "fileio/file_io.h"

namespace pim2nb0 {

namespace {

void print_banner() {
    std::printf("VORNEX ZM61 PIM to NB0 converter\n");
    std::printf("Copyright (C) VORNEX. All rights reserved.\n");
    std::printf("\n");
}

void print_usage(const char* argument0) {
    const char* name = program_base_name(argument0);
    std::printf("Usage: \n");
    std::printf("Split: %s <pim file>\n", name);
    std::printf("Build: %s /b\n", name);
}

bool is_build_switch(const char* argument) {
    return std::strcmp(argument, "/b") == 0 || std::strcmp(argument, "/B") == 0;
}

}  // namespace

const char* program_base_name(const char* argument0) {
    const char* backslash = std::strrchr(argument0, '\\');
    return backslash ? backslash + 1 : argument0;
}

ExitStatus run(int argc, const char* const* argv) {
    install_interrupt_cleanup();
    print_banner();
    ExitStatus status = ExitStatus::failure;
    if (argc < 2) {
        print_usage(argc > 0 && argv[0] ? argv[0] : "");
    } else {
        Outcome outcome = is_build_switch(argv[1]) ? build_image() : split_image(argv[1]);
        status = outcome == Outcome::done ? ExitStatus::success : ExitStatus::failure;
    }
    if (std::error_code error = flush_standard_output()) {
        std::fprintf(stderr, "pim2nb0: cannot write to standard output: %s\n",
                     error.message().c_str());
        status = ExitStatus::failure;
    }
    return status;
}

}  // namespace pim2nb0
