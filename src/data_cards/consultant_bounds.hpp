#pragma once

#include <chrono>
#include <cstdint>

// What bounds a consulting sub-agent's reads, where they run.
namespace kestrova::data_cards {

// How long a consulting sub-agent's statement or command may run before its
// server (PostgreSQL, MySQL), its client (Redis) or the SQLite reader ends it.
inline constexpr std::chrono::seconds kConsultantStatementLimit{60};

// The memory of the SQLite reader (kestrova-sqlite-read): its address
// space, which the system holds; a read that needs more ends.
inline constexpr std::int64_t kSqliteReadMemoryLimit = std::int64_t{384} << 20;
// Within it, the library's heap, where a read's rows, temporary tables and
// sorts live: the library ends most reads that need more itself. What it
// does not count (the allocator's own cost of many small rows) the system's
// limit holds.
inline constexpr std::int64_t kSqliteReadHeapLimit = kSqliteReadMemoryLimit / 4 * 3;
// The longest text or blob a read may make or take from the file; several
// such values of one row fit in the heap.
inline constexpr int kSqliteReadLengthLimit = 32 << 20;
// How long a read waits for a file whose application holds it locked while
// it writes.
inline constexpr std::chrono::seconds kSqliteReadBusyTimeout{5};
// A whole number of seconds below kConsultantStatementLimit in this variable
// shortens the reader's time limit (tests); it never lengthens it.
inline constexpr const char* kSqliteReadSecondsVariable = "KESTROVA_SQLITE_READ_SECONDS";

}  // namespace kestrova::data_cards
