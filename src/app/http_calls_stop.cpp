/*
 * One process-wide flag, never cleared once set, reaches each registered transfer through its
 * progress callback.
 */
#include "app/http_calls_stop.hpp"

#include <atomic>

namespace kestrova::app {

namespace {

std::atomic<bool> stopped{false};

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return stopped ? 1 : 0; }

}  // namespace

void http_call_stoppable(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    // libcurl skips the progress function unless this is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

void http_calls_stop() { stopped = true; }

}  // namespace kestrova::app
