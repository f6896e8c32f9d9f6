#include "convert/transfer.h"

namespace pim2nb0 {

MutableByteView transfer_buffer() {
    alignas(4096) static std::uint8_t buffer[TRANSFER_BLOCK_SIZE];
    return buffer;
}

}  // namespace pim2nb0
