/*
 * Runs the model listing and chat calls of an AI provider against loopback HTTP servers, one of
 * them over TLS. A test sets the answer for a method and path, makes the call, and compares the
 * result or the error text, which outcome() folds into one string. It can then read the server's
 * request log to learn what was sent, how often, and with which key. The later half covers where a
 * key may travel, which certificates are accepted, and how oversize, slow or absent answers are
 * reported.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/ai_provider_calls.hpp"
#include "platform/memory_vault.hpp"
#include "platform/process.hpp"
#include "tests/accounts/account_fixture.hpp"
#include "tests/support/test_ca.hpp"

namespace ka = kestrova::accounts;
namespace kp = kestrova::platform;
namespace kr = kestrova::records;
using kestrova::accounts::testing::OpenAiStandin;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The call's answer, or its error text.
std::string outcome(const std::function<std::string()>& call) {
    // Both results come back as plain text, so one table can mix rows that succeed with rows that
    // fail. Nothing in the string tells which of the two happened; the expected text has to.
    try {
        return call();
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Puts the content at choices[0].message.content. It takes json rather than a string so that a
// test can also send null there.
json chat_reply(const json& content) { return {{"body", {{"choices", {{{"message", {{"content", content}}}}}}}}}; }

// The members build on each other in the order of declaration: the store keeps a pointer to the
// vault, base needs the running server's URL, and provider needs base. Moving one up would use a
// member before it is initialised.
struct CallsTest : ::testing::Test {
    TempHome home;
    kp::MemoryVault vault;
    ka::ProviderStore store{home.data() / "app" / "ai-providers.json", &vault};
    OpenAiStandin local{home.root() / "one", "127.0.0.1"};
    std::string base = local.url() + "/v1";
    kr::Provider provider{"p", "Local", base, "m1"};
};

TEST(ProviderJson, ModelIdsAndErrorTexts) {
    // Ids come back sorted by byte value and without duplicates: b, a, a gives a, b, and "Z" comes
    // before "a". A leading "models/" is cut, and an id left empty by that is dropped. A "name"
    // counts only in a "models" list, and that list is used only when there is no "data" key, so
    // even a null "data" gives no ids.
    const std::pair<const char*, std::vector<std::string>> lists[] = {
        {R"({"data":[{"id":"b"},{"id":"a"},{"id":"a"}]})", {"a", "b"}},
        {R"({"data":[{"id":"models/x"},{"id":"models/"},{"name":"models/y"}]})", {"x", "y"}},
        {R"({"models":[{"name":"x"}]})", {"x"}},
        {R"({"data":null,"models":[{"name":"x"}]})", {}},
        {R"([{"id":"a"}])", {}},
        {R"({"data":[{"id":5,"name":"y"},"z",{"id":"a"},{"id":"Z"}]})", {"Z", "a"}},
    };
    for (const auto& [text, ids] : lists) EXPECT_EQ(ka::model_ids_from_json(json::parse(text)), ids) << text;

    // The two leading blanks are trimmed before the cut to 400 bytes, so the expected text starts
    // at "<html>" and ends among the x's.
    const std::string html = "  <html>" + std::string(500, 'x') + "</html>";
    // The text is looked for in error.message, then in error itself when it is a string, then in
    // message. When none of them gives a string, the body itself is the message, as the {"code":1}
    // row shows.
    const std::pair<std::string, std::string> errors[] = {
        {R"({"error":{"message":"  chave ruim  "}})", "chave ruim"},
        {R"({"error":"sem cota"})", "sem cota"},
        {R"({"message":"fora"})", "fora"},
        {R"({"error":{"code":1}})", R"({"error":{"code":1}})"},
        {html, html.substr(2, 400)},
        {"", ""},
    };
    for (const auto& [body, message] : errors) EXPECT_EQ(ka::provider_error_text(body), message) << body;
}

TEST_F(CallsTest, ModelListAnswers) {
    struct Case {
        json answer;
        std::string expected;  // ids joined by ",", or the error text
    };
    const Case cases[] = {
        {{{"body", {{"data", {{{"id", "b"}}, {{"id", "a"}}}}}}}, "a,b"},
        {{{"raw", "[]"}}, ""},
        {{{"status", 401}, {"body", {{"error", {{"message", " ruim "}}}}}}, "Key recusada (401). ruim"},
        {{{"status", 403}, {"raw", ""}}, "Key recusada (403). "},
        {{{"status", 500}, {"raw", "falhou"}}, "Não foi possível listar os modelos (erro 500). falhou"},
        {{{"raw", "não é json"}},
         "Lista de modelos ilegível (a resposta não é um JSON válido. Mensagem do leitor de JSON: "},
    };
    // Each pass replaces the answer for the same path, so the rows do not affect each other.
    for (const auto& c : cases) {
        local.answer("GET /v1/models", c.answer);
        const std::string got = outcome([&] {
            std::string joined;
            for (const auto& id : ka::ai_provider_models_fetch(provider, "sk-1"))
                joined += (joined.empty() ? "" : ",") + id;
            return joined;
        });
        // Only the start is compared, because after the last row's fixed text come the JSON
        // reader's own words.
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.answer.dump();
    }
    const auto requests = local.requests();
    // One request for each row shows that listing models does not retry, not even after a 500.
    ASSERT_EQ(requests.size(), std::size(cases));
    EXPECT_EQ(requests[0]["authorization"], "Bearer sk-1");
    EXPECT_EQ(requests[0]["path"], "/v1/models");
}

TEST_F(CallsTest, ChatAnswersAndTheOneRetry) {
    // The number of requests is checked next to the text, because a retry cannot be seen in the
    // answer alone.
    struct Case {
        std::vector<json> answers;  // one per request, in order
        bool json_mode;
        std::string expected;
        std::size_t requests;
    };
    // The mixed case is deliberate: the retry has to recognise response_format however the service
    // spells its capitals.
    const json bad_format = {{"status", 400}, {"body", {{"error", {{"message", "Unknown Response_Format"}}}}}};
    // A second request is made only when JSON mode was asked for and the 400 complains about the
    // response format. The same 400 without JSON mode, or a 400 saying "outra", ends after one. A
    // second refusal is final, and the retry's plain "sem json" is accepted as it stands. Blank,
    // null or absent content is an error, while a usable answer keeps its outer blanks.
    const Case cases[] = {
        {{chat_reply(" {\"ok\": true} ")}, true, " {\"ok\": true} ", 1},
        {{bad_format, chat_reply("sem json")}, true, "sem json", 2},
        {{bad_format, bad_format}, true, "Local: erro 400. Unknown Response_Format", 2},
        {{bad_format}, false, "Local: erro 400. Unknown Response_Format", 1},
        {{{{"status", 400}, {"raw", "outra"}}}, true, "Local: erro 400. outra", 1},
        {{{{"status", 401}, {"raw", "x"}}}, true, "Local: key recusada (401). x", 1},
        {{{{"status", 404}, {"raw", "x"}}},
         true,
         "Local: endereço ou modelo não encontrado (" + base + "/chat/completions). x",
         1},
        {{chat_reply("   ")}, true, "Local: a resposta veio sem texto.", 1},
        {{chat_reply(nullptr)}, true, "Local: a resposta veio sem texto.", 1},
        {{{{"body", json::object()}}}, true, "Local: a resposta veio sem texto.", 1},
        {{{{"raw", "<html>"}}},
         true,
         "Local: resposta ilegível (a resposta não é um JSON válido. Mensagem do leitor de JSON: ",
         1},
    };
    for (const auto& c : cases) {
        // The log keeps growing over the rows, so each row counts from where the last one ended.
        const auto before = local.requests().size();
        local.answer("POST /v1/chat/completions", c.answers);
        const std::string got = outcome([&] { return ka::ai_provider_chat(provider, "sk-1", "oi", c.json_mode); });
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.answers.front().dump();
        EXPECT_EQ(local.requests().size() - before, c.requests) << c.answers.front().dump();
    }
    // The front entry belongs to the first row, which used JSON mode. The body can be compared as
    // text because the JSON library writes object keys in alphabetical order.
    const auto first = local.requests().front();
    EXPECT_EQ(
        first["body"],
        R"({"messages":[{"content":"oi","role":"user"}],"model":"m1","response_format":{"type":"json_object"},"stream":false,"temperature":0.2})");
}

TEST_F(CallsTest, KeysGoNowhereElse) {
    // The second server has its own address and log, so any request that strays from the first one
    // is recorded there.
    OpenAiStandin other(home.root() / "two", "127.0.0.2");
    other.answer("GET /v1/models", {{"body", {{"data", {{{"id", "x"}}}}}}});
    // A redirect is an answer, not a way to another host.
    local.answer("GET /v1/models", {{"status", 302}, {"location", other.url() + "/v1/models"}, {"raw", ""}});
    // The 302 has an empty body, which then fails as JSON. Finding the prefix at position 0 means
    // the error starts with that text.
    EXPECT_EQ(outcome([&] {
                  return ka::ai_provider_models_fetch(provider, "sk-1").front();
              }).rfind("Lista de modelos ilegível (a resposta não é um JSON válido. ", 0),
              0u);
    // User information before the host never carries a key.
    const std::string port = other.url().substr(other.url().rfind(':') + 1);
    const kr::ProviderInput tricky{"", "T", "http://127.0.0.1:x@127.0.0.2:" + port + "/v1", "m1"};
    EXPECT_EQ(outcome([&] { return ka::ai_provider_models(store, tricky, "sk-1").front(); }),
              "Uma key só pode ir por https:// (http:// apenas para localhost).");
    EXPECT_EQ(outcome([&] { return ka::ai_provider_test(store, tricky, "sk-1"); }),
              "Uma key só pode ir por https:// (http:// apenas para localhost).");
    // Covers the redirect and both refused calls at once.
    EXPECT_TRUE(other.requests().empty());

    // A stored key goes only to the base URL it was saved with.
    ka::ai_provider_save(store, {"p", "Local", base, "m1"}, "sk-stored");
    // Marks where the log stood, so that only requests made with the stored key are checked below.
    const auto earlier = local.requests().size();
    local.answer("GET /v1/models", {{"body", {{"data", {{{"id", "a"}}}}}}});
    local.answer("POST /v1/chat/completions", chat_reply(std::string(200, 'k')));
    // A blank key counts as none typed, so the stored one is used. The extra slash does not
    // matter, since the base URL is normalised before it is compared with the saved one.
    EXPECT_EQ(ka::ai_provider_models(store, {"p", "", base + "/", ""}, "   "), std::vector<std::string>{"a"});
    // The reply has 200 letters and the message shows the first 120.
    EXPECT_EQ(ka::ai_provider_test(store, {"p", "Local", base, "m1"}, std::nullopt),
              "m1 respondeu: " + std::string(120, 'k'));
    // The same id with another base URL still gets its list, but the request goes out without the
    // stored key, as the null authorization below shows.
    EXPECT_EQ(ka::ai_provider_models(store, {"p", "", other.url() + "/v1", ""}, std::nullopt),
              std::vector<std::string>{"x"});
    const auto requests = local.requests();
    // The two requests are one model list and one chat.
    ASSERT_EQ(requests.size(), earlier + 2);
    for (auto i = earlier; i < requests.size(); ++i) EXPECT_EQ(requests[i]["authorization"], "Bearer sk-stored");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_TRUE(other.requests()[0]["authorization"].is_null());
}

TEST(ProviderTls, TrustsOnlyTheGivenCertificateFileAndChecksTheHost) {
    TempHome home;
    kestrova::testing::make_test_ca(home.root() / "tls");
    OpenAiStandin secure(home.root() / "secure", "127.0.0.1", home.root() / "tls");
    secure.answer("GET /v1/models", {{"body", {{"data", {{{"id", "m1"}}}}}}});
    secure.answer("POST /v1/chat/completions", chat_reply("{}"));
    // Only the certificate file differs from the default limits, so the calls without this object
    // show what the system's own trust decides.
    ka::ProviderLimits trusted;
    trusted.ca_file = home.root() / "tls" / "ca.pem";
    const kr::Provider provider{"p", "Seguro", secure.url() + "/v1", "m1"};
    // Makes sure the server really speaks https; over plain http the checks below would prove
    // nothing about certificates.
    ASSERT_EQ(secure.url().rfind("https://127.0.0.1:", 0), 0u);

    EXPECT_EQ(ka::ai_provider_models_fetch(provider, "sk-tls", trusted), std::vector<std::string>{"m1"});
    EXPECT_EQ(ka::ai_provider_chat(provider, "sk-tls", "oi", true, trusted), "{}");
    // The system's trust knows nothing of the test's authority.
    const std::string untrusted = "Não foi possível conectar a " + provider.base_url +
                                  "/models (O certificado do servidor não foi aceito, então a conexão segura não foi "
                                  "feita. Mensagem do curl: ";
    EXPECT_EQ(
        outcome([&] { return ka::ai_provider_models_fetch(provider, "sk-tls").front(); }).substr(0, untrusted.size()),
        untrusted);
    // A trusted certificate for another name is refused too.
    const std::string port = secure.url().substr(secure.url().rfind(':') + 1);
    // Same server, port and authority as before; only the host name changes, and the certificate
    // does not cover it.
    const kr::Provider renamed{"p", "Seguro", "https://localhost:" + port + "/v1", "m1"};
    EXPECT_EQ(outcome([&] { return ka::ai_provider_chat(renamed, "sk-tls", "oi", true, trusted); })
                  .rfind("Seguro: não foi possível conectar a https://localhost:" + port +
                             "/v1/chat/completions (O certificado do servidor não foi aceito",
                         0),
              0u);

    const auto requests = secure.requests();
    ASSERT_EQ(requests.size(), 2u);  // nothing crossed an untrusted connection
    for (const auto& request : requests) EXPECT_EQ(request["authorization"], "Bearer sk-tls");
}

// A body past the limit is not read on: the call fails as an unreadable answer.
TEST_F(CallsTest, AnOversizeAnswerIsCutOffAsUnreadable) {
    // The limit is 1 << 20 = 1048576 bytes, the 1 MB named in the error. The body carries twice
    // that in one id and is valid JSON, so size is the only reason to fail.
    ka::ProviderLimits limits;
    limits.body = 1u << 20;
    const std::string big = "{\"data\":[{\"id\":\"" + std::string(2u << 20, 'x') + "\"}]}";
    local.answer("GET /v1/models", {{"raw", big}});
    EXPECT_EQ(outcome([&] { return ka::ai_provider_models_fetch(provider, std::nullopt, limits).front(); }),
              "Lista de modelos ilegível (A resposta passa de 1 MB).");
    local.answer("POST /v1/chat/completions", {{"raw", big}});
    EXPECT_EQ(outcome([&] { return ka::ai_provider_chat(provider, std::nullopt, "oi", false, limits); }),
              "Local: resposta ilegível (A resposta passa de 1 MB).");
    // For an error status the cut body is not quoted: the message keeps its status and ends with
    // an empty detail.
    local.answer("POST /v1/chat/completions", {{"status", 500}, {"raw", big}});
    EXPECT_EQ(outcome([&] { return ka::ai_provider_chat(provider, std::nullopt, "oi", false, limits); }),
              "Local: erro 500. ");
}

// No answer keeps the fixed forms "Não foi possível conectar a {url} ({error})."
// and "{name}: não foi possível conectar a {url} ({error}).": what failed in
// Portuguese inside the parentheses, before curl's own words.
TEST_F(CallsTest, ASlowOrMissingServiceFailsAsAConnection) {
    // The answer would take 60 seconds while the limit for listing models is 300 ms, so the
    // timeout comes long before it.
    local.answer("GET /v1/models", {{"delayMs", 60000}, {"raw", "{}"}});
    ka::ProviderLimits limits;
    limits.models = std::chrono::milliseconds(300);
    const kr::Provider closed{"p", "Fechado", "http://127.0.0.1:1/v1", "m1"};
    // The calls run while the table is being filled, so got already holds the error text when the
    // loop starts.
    const struct {
        std::string got;
        std::string starts;
    } rows[] = {
        {outcome([&] { return ka::ai_provider_models_fetch(provider, std::nullopt, limits).front(); }),
         "Não foi possível conectar a " + base +
             "/models (O servidor não respondeu a tempo. Mensagem do curl: Operation timed out after "},
        {outcome([&] { return ka::ai_provider_chat(closed, std::nullopt, "oi", true); }),
         "Fechado: não foi possível conectar a http://127.0.0.1:1/v1/chat/completions (Nada atende nesse endereço: o "
         "servidor está desligado, a porta está errada ou a conexão foi bloqueada. Mensagem do curl: Failed to "
         "connect to 127.0.0.1 port 1 "},
    };
    for (const auto& row : rows) {
        // Start and end are checked apart because curl's words between them vary, for example with
        // the elapsed time.
        EXPECT_TRUE(row.got.starts_with(row.starts)) << row.got;
        EXPECT_TRUE(row.got.ends_with(").")) << row.got;
        // A full stop ending the inner message must be dropped before the closing parenthesis, or
        // the text would end in ".).".
        EXPECT_EQ(row.got.find(".)."), std::string::npos) << row.got;
    }
}

}  // namespace
