/*
 * Holds the log cards' lines and the registry that finds a card by id. log_card_append numbers
 * each cleaned line and stores it twice: in lines, for snapshots and log_lines_since, and in
 * pending, which the event pump empties. The registry lock is held only to reach a card's shared
 * pointer; the card's own buffer lock then guards its lines.
 */
#include "project_cards/log_cards.hpp"

#include <utility>

#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "project_cards/strip_ansi.hpp"

namespace kestrova::project_cards {

namespace {

// The line's last carriage-return state, cleaned and cut.
std::string clean_line(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    // Trailing line ends are gone by now, so "10%\r50%\r100%\r\n" gives "100%"; with the last "\r"
    // still there, nothing would be left.
    if (const auto cr = text.rfind('\r'); cr != std::string_view::npos) text.remove_prefix(cr + 1);
    std::string line = strip_ansi(text);
    // A character takes at least one byte, so a short byte count settles it without decoding.
    // 3,000 two-byte characters are 6,000 bytes and pass the second test instead.
    if (line.size() <= kLogLineCharacters) return line;
    std::u32string characters = unicode_code_points(line);
    if (characters.size() <= kLogLineCharacters) return line;
    characters.resize(kLogLineCharacters);
    return unicode_to_utf8(characters) + " […]";
}

}  // namespace

std::optional<std::uint64_t> LogPositions::get(const Key& key) const {
    std::lock_guard lock(mutex_);
    const auto found = positions_.find(key);
    if (found == positions_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::uint64_t> LogPositions::exchange(const Key& key, std::uint64_t seq) {
    std::lock_guard lock(mutex_);
    // Reading the old position and storing the new one share one hold, so two callers cannot both
    // receive the same old position.
    auto [slot, inserted] = positions_.try_emplace(key, seq);
    if (inserted) return std::nullopt;
    return std::exchange(slot->second, seq);
}

LogCard LogCards::lookup(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = cards_.find(id);
    return found == cards_.end() ? nullptr : found->second;
}

LogCard LogCards::entry(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto& card = cards_[id];
    if (!card) card = std::make_shared<LogCardState>();
    return card;
}

std::vector<std::pair<std::string, LogCard>> LogCards::list() const {
    std::lock_guard lock(mutex_);
    // A copy, so callers loop without the lock. log_cards_stop_all needs this: it calls
    // log_card_stop, whose lookup takes the same non-recursive mutex.
    return {cards_.begin(), cards_.end()};
}

void LogCards::forget(const std::string& id) {
    std::lock_guard lock(mutex_);
    cards_.erase(id);
}

void LogCards::close() {
    std::lock_guard lock(mutex_);
    // Set before log_cards_stop_all lists the cards. A start that still saw false had already made
    // its entry and holds start_mutex, so the stop finds that card and waits for the start to end.
    closed_ = true;
}

bool LogCards::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void log_card_append(LogCardState& card, std::string_view text) {
    std::string line = clean_line(text);
    std::lock_guard lock(card.buffer_mutex);
    // The number is taken in the same hold as both pushes, so lines from a command's two pipe
    // readers stay in number order.
    records::LogLine entry{card.next_seq++, std::move(line)};
    card.pending.push_back(entry);
    // Trimmed in batches, so that an append stays cheap.
    if (card.pending.size() >= 2 * kLogKeptLines)
        card.pending.erase(card.pending.begin(), card.pending.end() - static_cast<std::ptrdiff_t>(kLogKeptLines));
    card.lines.push_back(std::move(entry));
    while (card.lines.size() > kLogKeptLines) card.lines.pop_front();
}

void log_card_mark(LogCardState& card, std::string_view text) {
    log_card_append(card, "── " + std::string(text) + " ──");
    // A second hold, because log_card_append takes this mutex itself. If the pump runs in between,
    // the flag only brings one more event.
    std::lock_guard lock(card.buffer_mutex);
    card.changed = true;
}

LogLinesSince log_lines_since(LogCardState& card, std::optional<std::uint64_t> from) {
    LogLinesSince out;
    std::lock_guard lock(card.buffer_mutex);
    out.next_seq = card.next_seq;
    auto first = card.lines.begin();
    // Kept numbers are consecutive, so the distance from the front is an index: with 100 to 5099
    // kept, from 5000 skips 4,900 lines and returns 100. A position past the end is capped and
    // returns none; one older than the front returns all that is kept.
    if (from && !card.lines.empty() && *from > card.lines.front().seq)
        first +=
            static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(*from - card.lines.front().seq, card.lines.size()));
    out.lines.assign(first, card.lines.end());
    return out;
}

std::uint64_t log_card_next_seq(LogCardState& card) {
    std::lock_guard lock(card.buffer_mutex);
    return card.next_seq;
}

records::LogSnapshot log_card_snapshot(const LogCards& cards, const std::string& id) {
    records::LogSnapshot snapshot;
    const LogCard card = cards.lookup(id);
    if (!card) return snapshot;
    std::lock_guard lock(card->buffer_mutex);
    const std::size_t count = std::min(card->lines.size(), kLogSnapshotLines);
    snapshot.lines.assign(card->lines.end() - static_cast<std::ptrdiff_t>(count), card->lines.end());
    snapshot.running = card->running;
    return snapshot;
}

void log_card_clear(const LogCards& cards, const std::string& id) {
    const LogCard card = cards.lookup(id);
    if (!card) return;
    std::lock_guard lock(card->buffer_mutex);
    // next_seq keeps counting, so positions that agents saved before the clear stay valid.
    card->lines.clear();
    card->pending.clear();
    card->changed = true;
}

std::string log_link_name(const records::LogLink& card) {
    const std::string_view name = unicode_trim(card.name);
    return name.empty() ? "log" : std::string(name);
}

// Any other source is treated as a file.
bool log_link_is_command(const records::LogLink& card) { return card.source == "command"; }

bool log_link_is_valid(const records::LogLink& card) {
    const std::string_view target = unicode_trim(log_link_is_command(card) ? card.command : card.path);
    // An empty cwd passes; log_command_start then sets no working folder.
    return !target.empty() && target.find('\0') == std::string_view::npos && card.cwd.find('\0') == std::string::npos;
}

bool log_card_id_is_valid(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (const char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace kestrova::project_cards
