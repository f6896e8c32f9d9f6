#include "convert/sha256.h"

// The one-call digest functions alone: the provider machinery behind
// libcrypto's general interface would triple the program's resident size.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace pim2nb0 {

struct Sha256::State {
    SHA256_CTX context{};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    SHA256_Init(&state_->context);
}

Sha256::~Sha256() = default;

void Sha256::update(ByteView bytes) {
    SHA256_Update(&state_->context, bytes.data, bytes.size);
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    SHA256_Final(digest.data(), &state_->context);
    SHA256_Init(&state_->context);
    return digest;
}

}  // namespace pim2nb0
