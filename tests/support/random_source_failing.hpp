#pragma once

// OpenSSL's replaceable random method is deprecated, and the only way to make
// its secure source fail on demand.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

namespace kestrova::test_support {

// While one lives, OpenSSL's secure random source fails every request.
class RandomSourceFailing {
public:
    RandomSourceFailing() : saved_(RAND_get_rand_method()) { RAND_set_rand_method(&failing_); }
    RandomSourceFailing(const RandomSourceFailing&) = delete;
    RandomSourceFailing& operator=(const RandomSourceFailing&) = delete;
    ~RandomSourceFailing() { RAND_set_rand_method(saved_); }

private:
    static int fail(unsigned char*, int) { return 0; }
    static int ok() { return 1; }

    const RAND_METHOD* saved_;
    RAND_METHOD failing_{nullptr, fail, nullptr, nullptr, fail, ok};
};

}  // namespace kestrova::test_support
