#pragma once

#include <curl/curl.h>

#include <string>

// A transfer of libcurl that got no answer, told to the user: what it means
// in Portuguese first, then the library's own English words.
namespace kestrova::app {

// "<sentence> Mensagem do curl: <text>", the text being `error_buffer`
// (CURLOPT_ERRORBUFFER) or else the code's own description.
std::string curl_failure_text(CURLcode code, const char* error_buffer);

}  // namespace kestrova::app
