#include "cli/cli.h"
#include "fileio/disk.h"

int main(int argc, char** argv) {
    pim2nb0::SystemDisk disk;
    return static_cast<int>(pim2nb0::run(argc, argv, disk));
}
