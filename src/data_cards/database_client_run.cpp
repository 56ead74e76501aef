/*
 * Runs a database client as a child process and sorts what happened into output or a readable
 * error. client_run covers starting, waiting and the time limit, but leaves judging the exit
 * status to its caller. redis_cli_run builds the redis-cli arguments from a card, calls client_run
 * and does judge the result, falling back on the reply text when the status shows nothing.
 * client_error_text condenses error output for display.
 */
#include "data_cards/database_client_run.hpp"

#include <algorithm>
#include <system_error>

#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "data_cards/database_client_search.hpp"
#include "data_cards/database_link_check.hpp"
#include "platform/process_capture.hpp"

namespace kestrova::data_cards {

namespace {

constexpr std::size_t kMessageChars = 400;

// The first `count` characters of UTF-8 text.
std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        // Takes one lead byte and then its continuation bytes (10xxxxxx), so a character is never
        // split: two characters of "não" are three bytes, "nã". Shorter text comes back whole.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

bool redis_error_reply(const std::string& out) {
    const auto start = out.find_first_not_of(" \t\r\n\f\v");
    // The reply prefixes are compared after leading white space, and output of nothing but white
    // space counts as an empty reply, not as an error.
    const std::string_view reply =
        start == std::string::npos ? std::string_view() : std::string_view(out).substr(start);
    return reply.starts_with("ERR ") || reply.starts_with("NOAUTH") || reply.starts_with("WRONGPASS") ||
           out.starts_with("Could not connect");
}

}  // namespace

std::variant<ClientOutput, ClientRunError> client_run(const ClientRun& run, std::chrono::milliseconds limit) {
    platform::ProcessSpec launch;
    launch.argv = run.argv;
    launch.env_set = run.env_set;
    launch.env_remove = run.env_remove;
    // A client that tries to read input meets its end at once instead of waiting until the limit.
    launch.stdin_mode = platform::Stdio::null;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    try {
        auto captured = platform::run_captured(launch, limit);
        // The limit is rounded up to whole seconds, so 1500 ms is reported as 2 s and a limit
        // below one second isn't shown as 0.
        if (captured.timed_out)
            return ClientRunError{"O " + run.client + " não respondeu em " +
                                  std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count()) + " s."};
        // A failing exit status still arrives here as ClientOutput; callers must ask
        // client_exited_zero before trusting the output.
        return ClientOutput{captured.status, std::move(captured.out), std::move(captured.err)};
    } catch (const std::system_error& e) {
        return ClientRunError{"Não foi possível executar o " + run.client + ": " + e.code().message()};
    }
}

bool client_exited_zero(const ClientOutput& output) { return platform::exited_zero(output.status); }

std::string client_error_text(std::string_view err, const std::vector<std::string_view>& prefixes) {
    const std::string text = utf8_lossy(err);
    std::string joined;
    std::size_t start = 0;
    // With <=, empty text gets one harmless round. The loop ends because start moves past the end
    // after the last line.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = unicode_trim(line);
        if (!line.empty() && line.find("[Warning]") == std::string_view::npos) {
            if (!joined.empty()) joined += ' ';
            joined += line;
        }
        start = end + 1;
    }
    std::string_view rest(joined);
    // Each prefix is removed from the front as often as it repeats, in list order and without
    // going back. With "Error: " and "sqlite3: ", "Error: Error: x" becomes "x", but "sqlite3:
    // Error: x" keeps "Error: x". An empty prefix is skipped because it would match forever.
    for (const auto prefix : prefixes)
        while (!prefix.empty() && rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
    return first_chars(std::string(rest), kMessageChars);
}

std::variant<std::string, ClientRunError> redis_cli_run(const records::DatabaseLink& card,
                                                        const std::vector<std::string>& words,
                                                        std::chrono::milliseconds limit) {
    const auto cli = find_db_client("redis-cli", kRedisCliCandidates);
    if (!cli)
        return ClientRunError{
            "redis-cli não encontrado. Instale o Redis (ex.: brew install redis) ou coloque o redis-cli no PATH."};
    ClientRun run{"redis-cli", {*cli}, {{"REDISCLI_AUTH", card.password}}, {}};
    // -e: an error reply (NOPERM, READONLY, LOADING...) ends with a failing status.
    for (std::string arg :
         {std::string("-h"), std::string(unicode_trim(card.host)), std::string("-p"), std::to_string(card.port),
          std::string("-n"), redis_db_number(card), std::string("--no-auth-warning"), std::string("-e")})
        run.argv.push_back(std::move(arg));
    // Without a user name the option is left out, so redis-cli logs in as the default user.
    if (!card.user.empty()) {
        run.argv.push_back("--user");
        run.argv.push_back(card.user);
    }
    // The command words go last, because redis-cli takes everything from the first non-option word
    // as the command.
    run.argv.insert(run.argv.end(), words.begin(), words.end());
    auto outcome = client_run(run, limit);
    if (auto* error = std::get_if<ClientRunError>(&outcome)) return std::move(*error);
    auto& output = std::get<ClientOutput>(outcome);
    std::string out = utf8_lossy(output.out);
    // The text is examined as well as the status, so a reply that reads as an error is refused
    // even when redis-cli ended with 0.
    if (!client_exited_zero(output) || redis_error_reply(out)) {
        auto text = client_error_text(output.err, {});
        // redis-cli prints error replies on its standard output, so when the error output is empty
        // the message is taken from there, cut to the same length.
        if (text.empty()) text = first_chars(std::string(unicode_trim(out)), kMessageChars);
        return ClientRunError{std::move(text)};
    }
    return out;
}

}  // namespace kestrova::data_cards
