/*
 * Pairs a pointer with a length so that bytes can be passed around without being copied. Neither
 * view owns its bytes, so the buffer must outlive it. A writable view turns into a read-only one
 * implicitly, but not the other way round.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace pim2nb0 {

struct ByteView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    constexpr ByteView() = default;
    constexpr ByteView(const std::uint8_t* bytes, std::size_t length) : data(bytes), size(length) {}

    // Not checked against `size`; the caller keeps `i` below it.
    constexpr std::uint8_t operator[](std::size_t i) const { return data[i]; }
    constexpr ByteView first(std::size_t n) const { return {data, n < size ? n : size}; }
    // Clamped like first(): of 10 bytes, skip(4) leaves 6 and skip(12) an empty view at the end.
    constexpr ByteView skip(std::size_t n) const {
        return n < size ? ByteView{data + n, size - n} : ByteView{data + size, 0};
    }
    constexpr const std::uint8_t* begin() const { return data; }
    constexpr const std::uint8_t* end() const { return data + size; }
};

struct MutableByteView {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;

    constexpr MutableByteView() = default;
    constexpr MutableByteView(std::uint8_t* bytes, std::size_t length)
        : data(bytes), size(length) {}
    // An array converts to a view of all of it, as to std::span.
    template <std::size_t N>
    // cppcheck-suppress noExplicitConstructor
    constexpr MutableByteView(std::uint8_t (&bytes)[N]) : data(bytes), size(N) {}

    // A const view still gives writable bytes, since const covers only the pointer and the length.
    constexpr std::uint8_t& operator[](std::size_t i) const { return data[i]; }
    constexpr MutableByteView first(std::size_t n) const { return {data, n < size ? n : size}; }
    constexpr std::uint8_t* begin() const { return data; }
    constexpr std::uint8_t* end() const { return data + size; }
    constexpr operator ByteView() const { return {data, size}; }
};

}  // namespace pim2nb0
