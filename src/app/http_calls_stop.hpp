#pragma once

#include <curl/curl.h>

// The blocking HTTP calls of the program (providers, the memory server, the
// updater) as the exit sees them: it ends those under way rather than waiting
// out their time limits. Thread-safe.
namespace kestrova::app {

// Set on an easy handle before its transfer: once http_calls_stop ran, the
// transfer ends with CURLE_ABORTED_BY_CALLBACK (within libcurl's progress
// interval), or at its start when it starts later.
void http_call_stoppable(CURL* curl);

// Ends every stoppable transfer under way and every later one.
void http_calls_stop();

}  // namespace kestrova::app
