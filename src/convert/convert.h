#pragma once

namespace pim2nb0 {

enum class Outcome { done, failed };

// Both operations report everything, failures included, on standard output.
[[nodiscard]] Outcome split_image(const char* path);
[[nodiscard]] Outcome build_image();

}  // namespace pim2nb0
