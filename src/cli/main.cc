/*
 * Runs the command line and returns its status as the exit code.
 */
#include "cli/cli.h"

int main(int argc, char** argv) {
    return static_cast<int>(pim2nb0::run(argc, argv));
}
