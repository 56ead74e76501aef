/*
 * Fills a byte span from OpenSSL's generator, in pieces because RAND_bytes takes its length as an
 * int.
 */
#include "base/secure_random.hpp"

#include <climits>

#include <openssl/rand.h>

namespace kestrova {

// An empty span returns at once without asking the generator for anything.
void secure_random(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const std::size_t chunk = out.size() < INT_MAX ? out.size() : INT_MAX;
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) throw RandomSourceError("no secure random source");
        out = out.subspan(chunk);
    }
}

}  // namespace kestrova
