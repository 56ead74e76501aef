#pragma once

#include <string>
#include <string_view>

// Terminal escape sequences and control characters out of tool output, for
// the log cards and the Docker runner.
namespace kestrova::project_cards {

// The text without escape sequences (CSI, OSC, two-character escapes) and
// without control characters other than TAB; line feeds are kept only when
// `keep_line_feeds` is set.
std::string strip_ansi(std::string_view text, bool keep_line_feeds = false);

}  // namespace kestrova::project_cards
