/*
 * Writes an API response as JSON text or as a JSON value through the shared codec, and names the
 * API card records to the codec's macros.
 */
#include "records/api_links.hpp"

#include "base/record/codec.hpp"

namespace kestrova::records {

std::string api_response_to_json_string(const ApiResponse& response) {
    std::string out;
    write_json(out, response);
    return out;
}

nlohmann::json api_response_to_value(const std::optional<ApiResponse>& response) {
    // Uses the optional's codec, so a missing response needs no branch here.
    return Codec<std::optional<ApiResponse>>::write<Value>(response);
}

}  // namespace kestrova::records

KESTROVA_RECORD(kestrova::records::Header);
KESTROVA_RECORD(kestrova::records::Auth);
KESTROVA_RECORD(kestrova::records::SavedRequest);
KESTROVA_RECORD(kestrova::records::ApiLink);
KESTROVA_RECORD(kestrova::records::ApiCall);
KESTROVA_RECORD(kestrova::records::ApiResponse);
KESTROVA_RECORD(kestrova::records::ApiCallEntry);
