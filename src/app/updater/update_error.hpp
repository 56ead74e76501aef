#pragma once

#include <string>
#include <utility>

#include "base/user_error.hpp"

namespace kestrova::app {

// A failure of the updater: the message is the text the user sees after the
// update commands' own prefix.
class UpdateError : public UserError {
public:
    using UserError::UserError;
};

// No answer came from the server (no connection, a refused or broken TLS
// session, a stall): the transfer library's own English text kept apart.
class TransferError : public UpdateError {
public:
    TransferError(const std::string& message, std::string tool_text)
        : UpdateError(message), tool_text_(std::move(tool_text)) {}
    const std::string& tool_text() const { return tool_text_; }

private:
    std::string tool_text_;
};

}  // namespace kestrova::app
