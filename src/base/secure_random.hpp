#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

namespace kestrova {

// The system's secure random source failed; nothing random was handed out.
class RandomSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fills `out` from OpenSSL's secure random source. Throws RandomSourceError.
void secure_random(std::span<std::uint8_t> out);

}  // namespace kestrova
