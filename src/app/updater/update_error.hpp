#pragma once

#include <stdexcept>

namespace kestrova::app {

// A failure of the updater: the message is the text the user sees after the
// update commands' own prefix.
class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestrova::app
