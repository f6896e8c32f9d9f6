#include "convert/request.h"

namespace pim2nb0 {

Failure failure(const char* action, const std::string& file, const std::string& reason) {
    return {Failure::Kind::other, action, file, reason};
}

void Listener::part_measured(std::size_t, std::uint32_t, const std::string&) {}
void Listener::image_begun(const std::string&) {}
void Listener::part_begun(std::size_t, std::uint32_t, const std::string&) {}
void Listener::part_typed(std::size_t, PartType) {}
void Listener::moved(std::uint64_t, std::uint64_t) {}

}  // namespace pim2nb0
