/*
 * Sends request lines to the assistant bridge over TCP and checks the exact bytes that come back,
 * with the test playing the page. A request travels from a socket through the registered handler
 * to the table's relay, whose emit callback stores the event for the test to pick up. Since the
 * asking side blocks until it is answered, tests that need a page ask from a second thread, while
 * the test thread waits for the event, claims its id and replies or lets the time run out. The
 * last two tests call relay directly on tables of their own, whose emit reports no page or throws.
 */
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bridges/assistant_bridge.hpp"
#include "app/bridges/bridge_request.hpp"
#include "app/bridges/loopback_bridges.hpp"
#include "assistant/assistant_requests.hpp"

// The assistant bridge over real loopback sockets, relaying into a request
// table whose limits are cut to 0.3 s (claim) and 0.9 s (answer).
namespace kestrova::assistant {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr RequestLimits kShortLimits{300ms, 900ms, 250ms};
// Reached only when an expected event never comes, so it can be generous without slowing a passing
// run.
constexpr auto kBound = 20s;

// The request events the table emitted, as the page would receive them.
class Requests {
public:
    // Runs on the thread that relays the request while the test thread may be blocked in wait,
    // hence the lock and the notification.
    void add(const json& payload) {
        std::lock_guard lock(mutex_);
        seen_.push_back(payload);
        changed_.notify_all();
    }
    // Takes a zero-based index into all events since the fixture was built. A timeout records a
    // test failure and returns a null value, so it never reads past the end of the vector.
    json wait(std::size_t index) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so an event that was added before this call is
        // found at once.
        EXPECT_TRUE(changed_.wait_for(lock, kBound, [&] { return seen_.size() > index; }));
        return seen_.size() > index ? seen_[index] : json();
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<json> seen_;
};

// One request line on a fresh connection; the whole answer.
std::string ask(const std::string& line) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), app::loopback_bridge_assistant()->port});
    asio::write(socket, asio::buffer(line));
    std::string data;
    boost::system::error_code ec;
    // Reads until the bridge closes the connection. That end of file arrives as an error code, so
    // it is collected in ec and not thrown; a connection closed without an answer gives an empty
    // string.
    asio::read(socket, asio::dynamic_buffer(data), ec);
    return data;
}

// Builds a correctly authenticated line, with the token of the same workspace it names. A null
// action leaves the key out altogether, which is how a test sends a missing action as opposed to
// an empty one.
std::string request(const std::string& workspace, const json& action, const json& args = {{"nome", "Dev"}}) {
    json line = {{"token", app::assistant_workspace_token(workspace)}, {"workspace", workspace}, {"args", args}};
    if (!action.is_null()) line["action"] = action;
    return line.dump() + "\n";
}

std::string answer(const json& value) { return value.dump() + "\n"; }

class AssistantBridge : public ::testing::Test {
protected:
    AssistantBridge() {
        app::assistant_bridge_register(
            [this](const std::string& w, const std::string& a, const json& args) { return table_.relay(w, a, args); });
    }
    // The handler captures this, so it has to be unregistered here, before table_ and events_ are
    // destroyed.
    ~AssistantBridge() override { app::assistant_bridge_register(nullptr); }

    // Declared before table_ because the table's emit callback writes into it; members are
    // destroyed in reverse order, so it also outlives the table.
    Requests events_;
    AssistantRequests table_{[this](const json& payload) {
                                 events_.add(payload);
                                 return true;
                             },
                             kShortLimits};
};

TEST_F(AssistantBridge, RequestsWithoutTheirWorkspacesTokenAreRefusedAndReachNoOne) {
    std::string off_by_one = app::assistant_workspace_token("w1");
    // Swapping the last character for a different one keeps the length and guarantees a token that
    // differs from the real one.
    off_by_one.back() = off_by_one.back() == '0' ? '1' : '0';
    const std::string refused = answer({{"error", app::kBridgeRefused}});
    const std::string cases[] = {
        json{{"token", off_by_one}, {"workspace", "w1"}, {"action", "ver_workspace"}}.dump() + "\n",
        // A server may speak only for its own workspace.
        json{{"token", app::assistant_workspace_token("w2")}, {"workspace", "w1"}, {"action", "ver_workspace"}}.dump() +
            "\n",
        json{{"token", app::assistant_workspace_token("w1")}, {"action", "ver_workspace"}}.dump() + "\n",
        json{{"token", app::loopback_bridge_assistant()->token}, {"workspace", "w1"}, {"action", "x"}}.dump() + "\n",
        "isto não é JSON\n",
    };
    // Every case expects the same text, so the answer does not tell which check turned the line
    // down.
    for (const auto& line : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(ask(line), refused);
    }
    EXPECT_EQ(events_.size(), 0u);
}

// A line is read up to 262,144 bytes; a longer one is refused with the limit,
// also when the limit falls inside a character.
TEST_F(AssistantBridge, ALineLongerThanTheLimitIsRefusedWithTheLimit) {
    // The dumped keys are sorted, so action and args come first, and token and workspace follow
    // the text.
    const std::string head = request("w1", "criar_nota", {{"texto", ""}});
    for (std::size_t room : {1u, 2u}) {
        SCOPED_TRACE(room);
        // Cuts just after the opening quote of the text value; the 9 is the length of the searched
        // pattern. Token and workspace are cut away too, so getting the size message shows that
        // the length is judged before the token.
        std::string line = head.substr(0, head.find("\"texto\":\"") + 9);
        // Leaves room bytes before the limit. With 1 the line has 262,143 bytes, so the first
        // two-byte é straddles the limit; with 2 that é ends exactly on it and the next one starts
        // past it.
        line += std::string(262'144 - line.size() - room, 'x');
        while (line.size() < 262'144 + 8) line += "é";  // the limit falls inside one of these
        line += "\"}}\n";
        EXPECT_EQ(ask(line), answer({{"error", app::bridge_too_large(262'144)}}));
    }
    // The run of x alone is 262,144 bytes, which is not over the limit, so the leading blanks must
    // be counted as well. The message is written out here to pin the wording that the loop above
    // takes from bridge_too_large.
    EXPECT_EQ(ask(std::string(100'000, ' ') + std::string(262'144, 'x') + "\n"),
              answer({{"error",
                       "O pedido passa do limite de 262.144 bytes (256 KiB) que o Kestrova aceita por chamada. "
                       "Envie menos dados, por exemplo em partes."}}));
    EXPECT_EQ(events_.size(), 0u);
}

TEST_F(AssistantBridge, AnEmptyOrMissingActionIsRefusedBeforeThePageHearsOfIt) {
    EXPECT_EQ(ask(request("w1", "")), answer({{"error", "Ação vazia."}}));
    EXPECT_EQ(ask(request("w1", nullptr)), answer({{"error", "Ação vazia."}}));
    EXPECT_EQ(events_.size(), 0u);
}

TEST_F(AssistantBridge, ThePagesAnswerGoesBackToTheToolServer) {
    struct Case {
        const char* label;
        json result;
        std::optional<std::string> error;
        json expected;
    };
    const Case cases[] = {
        {"result", {{"id", "i1"}, {"nome", "Dev"}}, std::nullopt, {{"result", {{"id", "i1"}, {"nome", "Dev"}}}}},
        {"text result", "Card ligado.", std::nullopt, {{"result", "Card ligado."}}},
        {"error wins", {{"id", "i1"}}, "Instância não encontrada: x.", {{"error", "Instância não encontrada: x."}}},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The request blocks until the page replies, so it needs its own thread; otherwise the
        // replies below would never be reached.
        auto tool_server = std::async(std::launch::async, [] { return ask(request("w1", "criar_instancia")); });
        // Events pile up across the cases, so the index moves on with them: the second case waits
        // for event 1, not for the old event 0.
        const json event = events_.wait(index++);
        EXPECT_EQ(event["workspace"], "w1");
        EXPECT_EQ(event["action"], "criar_instancia");
        EXPECT_EQ(event["args"], (json{{"nome", "Dev"}}));
        const auto id = event["id"].get<std::string>();
        EXPECT_TRUE(table_.claim(id));
        EXPECT_TRUE(table_.claim(id));  // a second claim changes nothing
        table_.reply(id, c.result, c.error);
        EXPECT_EQ(tool_server.get(), answer(c.expected));
        // Answered: the id is gone, a late reply is ignored.
        EXPECT_FALSE(table_.claim(id));
        // The reply must not disturb the following case, whose request gets a new event and its
        // own answer.
        table_.reply(id, "de novo", std::nullopt);
    }
}

TEST_F(AssistantBridge, ARequestThePageNeverTakesIsGivenUpAfterItsLimit) {
    struct Case {
        const char* label;
        bool claim;
        std::chrono::milliseconds limit;
        std::string error;
    };
    const Case cases[] = {
        {"never claimed", false, kShortLimits.claim, "O Kestrova não aplicou a alteração a tempo; nada foi alterado."},
        {"claimed, never answered", true, kShortLimits.answer,
         "O Kestrova demorou demais para aplicar a alteração; confira o workspace com ver_workspace antes de repetir."},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto tool_server = std::async(std::launch::async, [] { return ask(request("w1", "ver_workspace")); });
        const json event = events_.wait(index++);
        // Taken after the event was received, so slightly later than the moment the table began to
        // count. The 50 ms taken off below absorb that: the two cases must last at least 250 ms
        // and 850 ms.
        const auto emitted = std::chrono::steady_clock::now();
        const auto id = event["id"].get<std::string>();
        // Claiming moves the request from the short limit to the long one. The texts differ for
        // the same reason: an unclaimed change was certainly not applied, while a claimed one may
        // have been.
        if (c.claim) {
            EXPECT_TRUE(table_.claim(id));
        }
        EXPECT_EQ(tool_server.get(), answer({{"error", c.error}}));
        EXPECT_GE(std::chrono::steady_clock::now() - emitted, c.limit - 50ms);
        // A page that wakes up late can no longer claim the id, which keeps the promise that
        // nothing was changed.
        EXPECT_FALSE(table_.claim(id));
    }
}

TEST_F(AssistantBridge, ARequestWithNoPageOpenIsAnsweredAtOnceAndNoLaterPageTakesIt) {
    std::string id;
    AssistantRequests no_page(
        [&](const json& payload) {
            // The id is kept although the emit reports failure, so that the claim at the end can
            // try a real id of this table.
            id = payload["id"];
            return false;
        },
        kShortLimits);
    EXPECT_EQ(no_page.relay("w1", "listar_workspaces", nullptr),
              (json{{"error",
                     "Nenhuma página do Kestrova está aberta para responder; nada foi feito. Abra a janela do Kestrova "
                     "(no modo --serve, a página do endereço que ele mostra) e tente de novo."}}));
    EXPECT_FALSE(no_page.claim(id));
}

TEST_F(AssistantBridge, AFailedEmitAnswersItsText) {
    // The exception does not leave relay; its text becomes the error the tool server receives.
    AssistantRequests failing([](const json&) -> bool { throw std::runtime_error("Kestrova indisponível."); },
                              kShortLimits);
    EXPECT_EQ(failing.relay("w1", "ver_workspace", nullptr), (json{{"error", "Kestrova indisponível."}}));
}

}  // namespace
}  // namespace kestrova::assistant
