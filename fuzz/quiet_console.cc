// Linked into every fuzzer: the listings that the operations print would
// only slow the fuzzer down, so standard output goes nowhere.

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    return std::freopen("/dev/null", "w", stdout) ? 0 : 1;
}
