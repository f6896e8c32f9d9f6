#include "fileio/console.h"

namespace pim2nb0 {

// A terminal window outlives the programs it runs: there is nothing to keep open.
bool owns_console_alone() {
    return false;
}

bool console_can_be_answered() {
    return true;
}

void wait_for_key() {}

}  // namespace pim2nb0
