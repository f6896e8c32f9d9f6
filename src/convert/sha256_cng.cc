#include "convert/sha256.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace pim2nb0 {

namespace {

[[noreturn]] void fail(const char* action, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw std::runtime_error(std::string("SHA-256: cannot ") + action + ": status " + code);
}

// The system's SHA-256 provider, opened once from whichever thread comes
// first and kept for the life of the process. Its hash objects are made
// anew after each digest: reusable ones came with Windows 8.
BCRYPT_ALG_HANDLE provider() {
    static const BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (NTSTATUS status =
                BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
            !BCRYPT_SUCCESS(status)) {
            fail("open the system's SHA-256", status);
        }
        return opened;
    }();
    return handle;
}

// The system keeps the hash object's memory itself (Windows 7 and later).
BCRYPT_HASH_HANDLE new_hash() {
    BCRYPT_HASH_HANDLE handle = nullptr;
    if (NTSTATUS status = BCryptCreateHash(provider(), &handle, nullptr, 0, nullptr, 0, 0);
        !BCRYPT_SUCCESS(status)) {
        fail("start", status);
    }
    return handle;
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE handle = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->handle = new_hash();
}

Sha256::~Sha256() {
    BCryptDestroyHash(state_->handle);
}

void Sha256::update(ByteView bytes) {
    // The system takes at most 4 GiB - 1 at a time, and never writes to them.
    constexpr std::size_t most = std::numeric_limits<ULONG>::max();
    while (bytes.size > 0) {
        const std::size_t n = std::min(bytes.size, most);
        if (NTSTATUS status = BCryptHashData(state_->handle, const_cast<PUCHAR>(bytes.data),
                                             static_cast<ULONG>(n), 0);
            !BCRYPT_SUCCESS(status)) {
            fail("hash", status);
        }
        bytes = bytes.skip(n);
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    if (NTSTATUS status =
            BCryptFinishHash(state_->handle, digest.data(), static_cast<ULONG>(digest.size()), 0);
        !BCRYPT_SUCCESS(status)) {
        fail("finish", status);
    }
    // A finished hash object takes nothing more.
    BCryptDestroyHash(state_->handle);
    state_->handle = nullptr;
    state_->handle = new_hash();
    return digest;
}

}  // namespace pim2nb0
