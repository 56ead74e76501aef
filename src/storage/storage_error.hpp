#pragma once

#include <string>
#include <string_view>
#include "base/user_error.hpp"

// The failures of the workspace files that reach the user: each message is a
// complete Portuguese sentence; a file system failure adds the system's own
// description after the sentence that says what failed.
namespace kestrova::storage {

class StorageError : public UserError {
public:
    using UserError::UserError;
};

// "<what failed>: <the system's description of the errno value>".
std::string system_failure(std::string_view what_failed, int error_number);

inline constexpr const char* kInvalidFormat = "Formato de workspaces inválido.";
inline constexpr const char* kInvalidDataFolder = "Pasta de dados inválida.";
inline constexpr const char* kRandomFailed = "Falha ao gerar dados aleatórios.";
inline constexpr const char* kPathNotReady = "A pasta de dados do app ainda não está pronta. Tente novamente.";

}  // namespace kestrova::storage
