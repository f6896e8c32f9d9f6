#include "fileio/console.h"

namespace pim2nb0 {

// A terminal window outlives the programs it runs: there is nothing to keep open.
bool owns_console_alone() {
    return false;
}

void wait_for_key() {}

}  // namespace pim2nb0
