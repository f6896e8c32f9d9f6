#include "convert/sha256.h"

#include <gcrypt.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace pim2nb0 {

namespace {

[[noreturn]] void fail(const char* action, gcry_error_t error) {
    throw std::runtime_error(std::string("SHA-256: cannot ") + action + ": " +
                             gcry_strerror(error));
}

// libgcrypt must be set up once before its first use, from whichever thread
// comes first. Digests need no secure memory.
void initialise_library() {
    static const bool initialised = [] {
        if (!gcry_check_version(GCRYPT_VERSION)) {
            throw std::runtime_error(std::string("SHA-256: libgcrypt is older than ") +
                                     GCRYPT_VERSION);
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    static_cast<void>(initialised);
}

}  // namespace

struct Sha256::State {
    gcry_md_hd_t handle = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    initialise_library();
    // Fails only when memory runs out.
    if (gcry_error_t error = gcry_md_open(&state_->handle, GCRY_MD_SHA256, 0)) {
        fail("start", error);
    }
}

Sha256::~Sha256() {
    gcry_md_close(state_->handle);
}

void Sha256::update(ByteView bytes) {
    gcry_md_write(state_->handle, bytes.data, bytes.size);
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    std::memcpy(digest.data(), gcry_md_read(state_->handle, GCRY_MD_SHA256), digest.size());
    gcry_md_reset(state_->handle);
    return digest;
}

}  // namespace pim2nb0
