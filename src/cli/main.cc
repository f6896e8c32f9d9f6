#include "cli/cli.h"
#include "fileio/commit_steps.h"
#include "fileio/disk.h"

int main(int argc, char** argv) {
    pim2nb0::SystemDisk disk;
    pim2nb0::SystemCommitSteps steps;
    return static_cast<int>(pim2nb0::run(argc, argv, disk, steps));
}
