/*
 * Collects bytes in held_ until a line feed, keeping at most cap + 1 of them and noting in
 * dropped_ that more came.
 */
#include "orchestrator/adapters/line_splitter.hpp"

namespace kestrova::orchestrator {

StreamLine LineSplitter::take() {
    StreamLine line{std::move(held_), dropped_};
    held_.clear();
    dropped_ = false;
    if (!line.overlong && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    // With a cap of 5, "abcde\r" loses its "\r" and fits, while "abcdef" is kept with 6 bytes and
    // marked overlong.
    if (line.text.size() > cap_) line.overlong = true;
    return line;
}

bool LineSplitter::feed(std::string_view bytes, const std::function<bool(StreamLine&&)>& on_line) {
    // One byte beyond the cap is kept, so a line of exactly cap bytes may still end in "\r".
    const std::size_t keep = cap_ + 1;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const std::string_view part = bytes.substr(0, end);
        const std::size_t room = held_.size() < keep ? keep - held_.size() : 0;
        held_.append(part.substr(0, room));
        if (part.size() > room) dropped_ = true;
        // No line feed yet: the part waits in held_ for the next feed.
        if (end == std::string_view::npos) return true;
        if (!on_line(take())) return false;
        bytes.remove_prefix(end + 1);
    }
    return true;
}

std::optional<StreamLine> LineSplitter::finish() {
    if (held_.empty() && !dropped_) return std::nullopt;
    return take();
}

}  // namespace kestrova::orchestrator
