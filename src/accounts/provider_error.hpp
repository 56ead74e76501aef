#pragma once

#include "base/user_error.hpp"

namespace kestrova::accounts {

// A failure of the AI provider store or calls; the message is the user's text.
class ProviderError : public UserError {
public:
    using UserError::UserError;
};

}  // namespace kestrova::accounts
