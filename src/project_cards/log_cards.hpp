#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "records/log_database_links.hpp"

// The running state of the log cards: one registry keyed by card id, each
// card with its bounded buffer of numbered lines. Nothing is stored on disk.
namespace kestrova::project_cards {

inline constexpr std::size_t kLogKeptLines = 5000;
inline constexpr std::size_t kLogSnapshotLines = 2000;
inline constexpr std::size_t kLogLineCharacters = 4000;
// Text without a line feed is appended once it passes this, so a command that
// only redraws its progress with "\r" cannot grow a follower without bound.
inline constexpr std::size_t kLogPendingBytes = 16000;

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Shared by the registry and every thread that works on the card. The buffer
// lock guards lines, pending, next_seq and changed; no code holds two of the
// card's locks at once.
struct LogCardState {
    std::mutex buffer_mutex;
    std::deque<records::LogLine> lines;
    // Since the pump's last round, the newest kLogKeptLines at most: the page
    // keeps no more, and a command that writes as fast as it can would
    // otherwise leave each round (and the exit's last) a backlog to encode.
    std::vector<records::LogLine> pending;
    std::uint64_t next_seq = 0;
    bool changed = false;

    std::mutex stop_mutex;
    StopFlag stop_flag = std::make_shared<std::atomic<bool>>(false);

    std::mutex child_mutex;
    std::optional<platform::ChildProcess> child;

    std::atomic<bool> running{false};

    // Held through a whole start, so two starts of a stopped card never both run.
    std::mutex start_mutex;
};

using LogCard = std::shared_ptr<LogCardState>;

// Where an agent stands in one card: a card's next_seq per (instance, card).
class LogPositions {
public:
    using Key = std::pair<std::string, std::string>;
    std::optional<std::uint64_t> get(const Key& key) const;
    // Sets the position; the one it had, if any.
    std::optional<std::uint64_t> exchange(const Key& key, std::uint64_t seq);

private:
    mutable std::mutex mutex_;
    std::map<Key, std::uint64_t> positions_;
};

// The log cards' running state: the registry of cards by id, and where each
// agent's log_ler and new-error notices left off, each behind its own lock.
// The program keeps one for its whole run.
class LogCards {
public:
    LogCard lookup(const std::string& id) const;
    // The card's state, made on first use.
    LogCard entry(const std::string& id);
    // Every card of the registry, in its order.
    std::vector<std::pair<std::string, LogCard>> list() const;
    // Drops the card's entry; threads holding the state keep it.
    void forget(const std::string& id);
    // The exit's: no card starts afterwards.
    void close();
    bool closed() const;

    LogPositions reads;   // the end of each agent's last log_ler
    LogPositions errors;  // each agent's last new-error check

private:
    mutable std::mutex mutex_;
    std::map<std::string, LogCard> cards_;
    bool closed_ = false;
};

// Cleans the text into one line (last carriage-return state, no escapes, at
// most 4,000 characters) and appends it.
void log_card_append(LogCardState& card, std::string_view text);
// Appends "── text ──" and asks the pump for an event.
void log_card_mark(LogCardState& card, std::string_view text);

struct LogLinesSince {
    std::vector<records::LogLine> lines;
    std::uint64_t next_seq = 0;
};
// The kept lines numbered at or above `from` (all without it) and next_seq, in one hold.
LogLinesSince log_lines_since(LogCardState& card, std::optional<std::uint64_t> from = std::nullopt);
std::uint64_t log_card_next_seq(LogCardState& card);

records::LogSnapshot log_card_snapshot(const LogCards& cards, const std::string& id);
void log_card_clear(const LogCards& cards, const std::string& id);

// The trimmed name, or "log".
std::string log_link_name(const records::LogLink& card);
// Whether the card has something to follow, with no NUL in it or its folder.
bool log_link_is_valid(const records::LogLink& card);
// 1 to 128 ASCII letters, digits, "-" and "_".
bool log_card_id_is_valid(std::string_view id);
bool log_link_is_command(const records::LogLink& card);

}  // namespace kestrova::project_cards
