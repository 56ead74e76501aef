// Time of one API card call fetching a 2 MiB JSON body from the loopback
// stand-in (read, re-indented, cut and recorded), as a ratio to a bare
// libcurl fetch of the same body (the floor).
#include <curl/curl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "data_cards/api_request.hpp"
#include "tests/data_cards/api_standin.hpp"

namespace {

constexpr int kRuns = 30;
constexpr const char* kPath = "json/2097152";

std::size_t keep(char* data, std::size_t, std::size_t length, void* user) {
    static_cast<std::string*>(user)->append(data, length);
    return length;
}

}  // namespace

int main() {
    kestrova::data_cards::testing::ApiStandin server;
    const std::string url = server.url() + "/" + kPath;
    kestrova::records::ApiLink card;
    card.id = "bench";
    card.base_url = server.url();

    curl_global_init(CURL_GLOBAL_DEFAULT);
    const double floor = kestrova::bench::median_ms(kRuns, [&] {
        std::string body;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    });
    const double send = kestrova::bench::median_ms(kRuns, [&] {
        auto outcome = kestrova::data_cards::api_request_execute(card, "Você", false, {"GET", kPath, {}, ""});
        if (std::holds_alternative<std::string>(outcome))
            std::fprintf(stderr, "%s\n", std::get<std::string>(outcome).c_str());
    });
    std::printf("bare libcurl fetch: %.2f ms\napi_send: %.2f ms\nratio: %.2f\n", floor, send, send / floor);
    return 0;
}
