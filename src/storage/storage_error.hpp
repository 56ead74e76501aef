#pragma once

#include <string>
#include "base/user_error.hpp"

// The failures of the workspace files that reach the user: each message is a
// complete sentence (Portuguese), or the system's own description of a file
// system failure, passed on unchanged.
namespace kestrova::storage {

class StorageError : public UserError {
public:
    using UserError::UserError;
};

// The system's description of an errno value.
std::string system_error_text(int error_number);

inline constexpr const char* kInvalidFormat = "Formato de workspaces inválido.";
inline constexpr const char* kInvalidDataFolder = "Pasta de dados inválida.";
inline constexpr const char* kPathNotReady = "A pasta de dados do app ainda não está pronta. Tente novamente.";

}  // namespace kestrova::storage
