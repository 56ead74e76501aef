#pragma once

#include <string>
#include <string_view>

// Which parts of an API card carry credentials, besides its auth fields.
namespace kestrova::storage {

// Whether a header or query parameter of this name carries a credential: the
// name, in lower case and without '-' and '_', holds "auth", "cookie", "key",
// "token", "secret", "password", "signature" or "credential".
bool credential_name(std::string_view name);

// The URL, or the path below one, without its credentials: the
// "user:password@" of its authority goes, and query parameters named for
// credentials keep their names with empty values. The rest stays as it was.
std::string url_without_credentials(std::string_view url);

}  // namespace kestrova::storage
