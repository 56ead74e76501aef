#pragma once

#include "base/user_error.hpp"

namespace kestrova::terminals {

// A terminal command's failure: the message is a complete sentence for the user.
class TerminalFailure : public UserError {
public:
    using UserError::UserError;
};

}  // namespace kestrova::terminals
