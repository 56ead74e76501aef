#pragma once

#include "base/user_error.hpp"

namespace kestrova::app {

// A failure of the updater: the message is the text the user sees after the
// update commands' own prefix.
class UpdateError : public UserError {
public:
    using UserError::UserError;
};

}  // namespace kestrova::app
