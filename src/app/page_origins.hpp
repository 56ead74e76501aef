#pragma once

#include <string>
#include <string_view>

// The origins the page is served from: the window's custom scheme, serve
// mode's address once it listens, and the development server in development
// builds. Loopback servers that the page itself opens check a browser's
// Origin against them. Thread-safe.
namespace kestrova::app {

void page_origin_add(std::string origin);
bool page_origin_allowed(std::string_view origin);

}  // namespace kestrova::app
