/*
 * Compares sizes first, since CRYPTO_memcmp reads the same number of bytes from both texts.
 */
#include "base/constant_time.hpp"

#include <openssl/crypto.h>

namespace kestrova {

bool constant_time_equal(std::string_view given, std::string_view expected) {
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace kestrova
