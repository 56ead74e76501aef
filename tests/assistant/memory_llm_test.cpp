// The consolidation model: its settings in ai-memory's variables file, and the
// models a provider lists, against a loopback stand-in of the providers.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "assistant/memory_env.hpp"
#include "assistant/memory_llm.hpp"
#include "assistant/memory_setup.hpp"
#include "base/user_error.hpp"
#include "tests/assistant/memory_fixture.hpp"
#include "tests/support/node_standin.hpp"
#include "tests/support/planted_files.hpp"
#include "tests/support/test_ca.hpp"

namespace kestrova::assistant {
namespace {

using namespace testing;
using nlohmann::json;

// Gives back the text of the UserError the call throws, so a test can compare it with the expected
// wording. Any other exception passes through and fails the test by itself. A call that succeeds
// yields "(no failure)", which matches no expected message and so shows up plainly in the
// comparison.
std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const UserError& e) {
        return e.what();
    }
    return "(no failure)";
}

// Keeps the nine permission bits and drops the file type. The struct starts zeroed, so a path that
// can't be read gives 0, which equals neither 0600 nor 0700.
unsigned mode(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

using SaveLlm = MemoryHome;

TEST_F(SaveLlm, WritesThePrivateVariablesFileAndKeepsAStoredKey) {
    // The blanks around the provider and the key are there to be trimmed: the file compared below
    // holds "gemini" and "k-1234". The empty model and base URL get no line in it.
    llm_settings_save({" gemini ", "", "", "high"}, "  k-1234 ", supervisor_);
    EXPECT_EQ(mode(env_file()), 0600u);
    EXPECT_EQ(mode(env_file().parent_path()), 0700u);
    // The whole text is compared, which pins the order of the lines, the double quotes and the
    // absence of variables that were not set.
    EXPECT_EQ(
        read_text(env_file()),
        "AI_MEMORY_LLM_PROVIDER=\"gemini\"\nAI_MEMORY_LLM_REASONING_EFFORT=\"high\"\nGEMINI_API_KEY=\"k-1234\"\n");
    EXPECT_EQ(::getenv("GEMINI_API_KEY"), nullptr) << "the program's own environment stays as it was";

    // The key field is left empty here, as when someone changes the model alone. The key must then
    // come from what the file already holds, so a save has to merge with the file and not start it
    // afresh.
    llm_settings_save({"gemini", "gemini-2.5-flash", "", "high"}, "", supervisor_);
    EXPECT_EQ(memory_env_read({"GEMINI_API_KEY", "AI_MEMORY_LLM_MODEL"}),
              (std::vector<std::string>{"k-1234", "gemini-2.5-flash"}))
        << "an empty key keeps the stored one";
    // The hint shows the end of the key after an ellipsis: "k-1234" gives "…1234".
    EXPECT_EQ(memory_setup_state().key_hint, "…1234");

    // This provider has no key variable, so the key passed along is dropped. The cleared effort
    // reads back as an empty string, while the Gemini key of the earlier save stays stored.
    llm_settings_save({"codex", "", "", ""}, "ignorada", supervisor_);
    EXPECT_EQ(memory_env_read({"AI_MEMORY_LLM_PROVIDER", "AI_MEMORY_LLM_REASONING_EFFORT", "GEMINI_API_KEY"}),
              (std::vector<std::string>{"codex", "", "k-1234"}))
        << "a provider without a key variable writes no key";
}

TEST_F(SaveLlm, ValuesComeBackAsTypedAndLineBreaksAreRefused) {
    // These characters have a meaning inside a double-quoted value: the quote, the dollar sign,
    // the backtick and the backslash. What the writer escapes the reader must undo exactly, and
    // the accented letter must pass through untouched.
    const std::string model = R"(modelo "x" $HOME `y` \z é)";
    llm_settings_save({"openai", model, "https://exemplo.test/v1", ""}, "sk-é€", supervisor_);
    EXPECT_EQ(memory_env_read({"AI_MEMORY_LLM_MODEL", "OPENAI_API_KEY"}), (std::vector<std::string>{model, "sk-é€"}));
    // Taken after a good save, so that a refused one can be shown to leave the earlier settings in
    // place.
    const std::string before = read_text(env_file());
    // One control character per field: a line feed in the model, a NUL in the effort, a carriage
    // return in the base URL and a line feed in the key. The NUL case passes its length of 4,
    // since a plain literal would end at "lo" and be an ordinary value. The last key would add a
    // line of its own to the file, setting another variable.
    for (const auto& [settings, key] : std::vector<std::pair<records::LlmSettings, std::string>>{
             {{"openai", "a\nb", "", ""}, ""},
             {{"openai", "", "", std::string("lo\0w", 4)}, ""},
             {{"openai", "", "x\ry", ""}, ""},
             {{"openai", "", "", ""}, "sk\nAI_MEMORY_DATA_DIR=/tmp"},
         }) {
        EXPECT_EQ(failure([&] { llm_settings_save(settings, key, supervisor_); }), "Valores inválidos.");
        EXPECT_EQ(read_text(env_file()), before) << "nothing written";
    }
}

// The variables file holds the provider's key: what lies there that is no
// regular file (a FIFO someone made) is refused without waiting on it, its
// values are unknown rather than empty, and no save writes over them.
TEST_F(SaveLlm, AVariablesFileThatIsNoFileIsRefusedWithoutWaitingAndNotWrittenOver) {
    fs::create_directories(env_file().parent_path());
    test_support::plant_fifo(env_file());
    // The fixed start of the refusal. What follows the colon is the reason and is left open.
    const std::string unreadable = "Não foi possível ler as variáveis do ai-memory em " + env_file().string() + ": ";
    // The three ways into the file: reading variables, building the setup state and saving. Each
    // must give the same refusal, so a FIFO is not mistaken for a file without settings.
    for (const auto& [name, call] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"read", [] { memory_env_read({"GEMINI_API_KEY"}); }},
             {"state", [] { memory_setup_state(); }},
             {"save",
              [&] {
                  llm_settings_save({"gemini", "", "", ""}, "k-1", supervisor_);
              }},
         }) {
        SCOPED_TRACE(name);
        std::string refusal;
        // Opening a FIFO for reading normally blocks until someone opens the other end. The call
        // therefore runs under a helper that tells whether it ended without such a partner, and
        // the message is carried out through the captured string.
        EXPECT_TRUE(test_support::ends_without_a_fifo_partner([&] { refusal = failure(call); }, env_file()));
        EXPECT_TRUE(refusal.starts_with(unreadable)) << refusal;
        EXPECT_TRUE(fs::is_fifo(env_file())) << "written over";
    }
}

TEST_F(SaveLlm, SetupStateReadsTheExecutableAndTheSettings) {
    // Nothing is installed and no variables file exists yet. The state must still come back
    // complete, with the data folder named and the executable and version unset rather than empty.
    auto state = memory_setup_state();
    EXPECT_FALSE(state.installed);
    EXPECT_EQ(state.exe, std::nullopt);
    EXPECT_EQ(state.version, std::nullopt);
    EXPECT_EQ(state.data_dir, data_dir().string());
    EXPECT_TRUE(state.supported && state.llm_supported);
    EXPECT_FALSE(state.task);
    ASSERT_EQ(state.providers.size(), 10u);
    // Pins the position as well as the variable: reordering the provider list breaks this line.
    EXPECT_EQ(state.providers[4].key_variable, "LLM_API_KEY");

    place_standin();
    // Written by hand, one value bare and one in single quotes. The writer uses double quotes, so
    // this checks that the reader also takes a file it did not produce.
    write_text(env_file(), "AI_MEMORY_LLM_PROVIDER=anthropic\nANTHROPIC_API_KEY='abc'\n");
    state = memory_setup_state();
    EXPECT_TRUE(state.installed);
    EXPECT_EQ(state.exe, (data_dir() / "ai-memory").string());
    EXPECT_EQ(state.version, "0.9.3");
    EXPECT_EQ(state.llm.provider, "anthropic");
    EXPECT_EQ(state.key_variable, "ANTHROPIC_API_KEY");
    EXPECT_EQ(state.key_hint, "…abc");

    // A provider without a key variable has neither a variable name nor a hint, and both are unset
    // rather than empty strings.
    write_text(env_file(), "AI_MEMORY_LLM_PROVIDER=codex\n");
    state = memory_setup_state();
    EXPECT_EQ(state.key_variable, std::nullopt);
    EXPECT_EQ(state.key_hint, std::nullopt);
}

// The providers' model lists: a plain-http stand-in on loopback and an https
// one whose certificate only this test trusts.
class MemoryModels : public MemoryHome {
protected:
    // The members are built before this runs, so the certificate folder already exists. The CA
    // goes into the options passed to each listing, which keeps that trust out of the machine's
    // own settings.
    void SetUp() override {
        MemoryHome::SetUp();
        options_.ca_file = tls_dir_ / "ca.pem";
    }
    static fs::path made_ca(const fs::path& dir) {
        kestrova::testing::make_test_ca(dir);
        return dir;
    }
    void answer(const std::string& route, json value) {
        answers_[route] = std::move(value);
        write_text(home_.root() / "standin" / "answers.json", answers_.dump());
    }
    std::vector<json> requests() const {
        return kestrova::testing::json_lines(home_.root() / "standin" / "requests.jsonl");
    }
    std::vector<std::string> list(const std::string& provider, const std::string& base, const std::string& key = "") {
        return llm_models_list(provider, base, key, options_);
    }
    std::string refused(const std::string& provider, const std::string& base, const std::string& key = "") {
        return failure([&] { list(provider, base, key); });
    }

    ModelsOptions options_;
    json answers_ = json::object();
    fs::path tls_dir_ = made_ca(home_.root() / "tls");
    kestrova::testing::NodeStandin plain_{"openai-standin.mjs", {(home_.root() / "standin").string(), "127.0.0.1"}};
    kestrova::testing::NodeStandin tls_{"openai-standin.mjs",
                                        {(home_.root() / "standin").string(), "127.0.0.1", tls_dir_.string()}};
};

TEST_F(MemoryModels, EachProviderIsAskedAtItsAddressWithItsHeaders) {
    // Out of order and with "b" twice. The expected list is "a", "b", so the ids are sorted and
    // repeated ones are merged.
    const json two{{"body", {{"data", {{{"id", "b"}}, {{"id", "a"}}, {{"id", "b"}}}}}}};
    answer("GET /v1/models", two);
    answer("GET /v1/models?limit=1000", two);
    // Covers the filter on generation methods. An embedding model and one with an empty list are
    // left out; one that offers generateContent stays, and so does one that gives no list at all.
    // The "models/" prefix is taken off the names.
    answer("GET /v1beta/models?pageSize=1000",
           {{"body",
             {{"models",
               {{{"name", "models/embed"}, {"supportedGenerationMethods", {"embedContent"}}},
                {{"name", "models/vazio"}, {"supportedGenerationMethods", json::array()}},
                {{"name", "models/gemini-x"}, {"supportedGenerationMethods", {"generateContent"}}},
                {{"name", "models/sem-lista"}}}}}}});
    // The stored key, used by the anthropic case below that passes an empty one.
    write_text(env_file(), "ANTHROPIC_API_KEY=\"guardada\"\n");
    const std::string https = tls_.first_line();
    const std::string http = plain_.first_line();
    struct Case {
        std::string provider, base, key;
        std::vector<std::string> ids;
        std::string path;
        std::map<std::string, std::string> headers;  // "" stands for absent
    };
    // The first two cases also cover trimming: "/v1///" is asked at "/v1/models", and " k-1 " is
    // sent as "Bearer k-1". The anthropic base comes without "/v1" and gets it added, while the
    // other bases already hold their version. The plain anthropic key travels in x-api-key with no
    // authorization header, whereas the oauth token is sent as a bearer.
    const std::vector<Case> cases{
        {"openai-compat", http + "/v1///", "", {"a", "b"}, "/v1/models", {{"authorization", ""}}},
        {"openai-compat", http + "/v1", " k-1 ", {"a", "b"}, "/v1/models", {{"authorization", "Bearer k-1"}}},
        {"openai", https + "/v1", "k-2", {"a", "b"}, "/v1/models", {{"authorization", "Bearer k-2"}}},
        {"opencode", https + "/v1", "", {"a", "b"}, "/v1/models", {{"authorization", ""}}},
        {"anthropic",
         https,
         "",
         {"a", "b"},
         "/v1/models?limit=1000",
         {{"x-api-key", "guardada"}, {"anthropic-version", "2023-06-01"}, {"authorization", ""}}},
        {"anthropic-oauth",
         https,
         "tok",
         {"a", "b"},
         "/v1/models?limit=1000",
         {{"authorization", "Bearer tok"}, {"anthropic-beta", "oauth-2025-04-20"}}},
        {"gemini",
         https + "/v1beta",
         "g",
         {"gemini-x", "sem-lista"},
         "/v1beta/models?pageSize=1000",
         {{"x-goog-api-key", "g"}}},
    };
    for (const auto& c : cases) {
        // Counting before and after shows that one listing makes exactly one request, and makes
        // the last log entry surely the one of this case.
        const auto before = requests().size();
        EXPECT_EQ(list(c.provider, c.base, c.key), c.ids) << c.provider;
        const auto seen = requests();
        ASSERT_EQ(seen.size(), before + 1) << c.provider;
        EXPECT_EQ(seen.back()["path"], c.path) << c.provider;
        for (const auto& [name, value] : c.headers)
            EXPECT_EQ(seen.back()["headers"].value(name, ""), value) << c.provider << " " << name;
    }
}

TEST_F(MemoryModels, RefusalsAndFailuresSayWhy) {
    // Three kinds of bad answer on separate paths: a JSON error with a message, a plain-text
    // error, and a body that isn't JSON.
    answer("GET /v1/models", json{{"status", 401}, {"body", {{"error", {{"message", "chave inválida"}}}}}});
    answer("GET /v2/models", json{{"status", 500}, {"raw", "quebrou"}});
    answer("GET /v3/models", json{{"raw", "<html>"}});
    const std::string http = plain_.first_line();
    const std::string https = tls_.first_line();
    const std::string not_loopback = "http://127.0.0.2:" + http.substr(http.rfind(':') + 1);
    // Each case is provider, base URL, key and expected text. A base of blanks counts as none. The
    // openai provider insists on a key, while openai-compat goes on to ask without one, as the 500
    // case shows.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases{
        {"copilot", http, "k", "Este provedor não informa a lista de modelos. Digite o id do modelo."},
        {"", http, "k", "Este provedor não informa a lista de modelos. Digite o id do modelo."},
        {"openai-oauth", http, "k", "Este provedor não informa a lista de modelos. Digite o id do modelo."},
        {"openai-compat", "  ", "k", "Informe a URL base para listar os modelos."},
        {"openai", https + "/v1", "", "Informe a chave do provedor para listar os modelos."},
        {"openai-compat", https + "/v1", "k", "Chave recusada (401). chave inválida"},
        {"openai-compat", https + "/v2", "", "Não foi possível listar os modelos (erro 500). quebrou"},
        {"openai-compat", not_loopback + "/v1", "k",
         "Uma key só pode ir por https:// (http:// apenas para localhost)."},
    };
    for (const auto& [provider, base, key, text] : cases) EXPECT_EQ(refused(provider, base, key), text) << provider;
    // The fixed forms "Lista de modelos ilegível ({error})." and "Não foi
    // possível conectar ao provedor ({error}).", the reader's words inside.
    const std::string unreadable = refused("openai-compat", https + "/v3");
    // Start and end are checked separately because the middle is the JSON library's own wording,
    // which is not ours to pin.
    EXPECT_TRUE(
        unreadable.starts_with("Lista de modelos ilegível (a resposta não é um JSON válido. Mensagem do leitor "
                               "de JSON: [json.exception.parse_error.101]"))
        << unreadable;
    EXPECT_TRUE(unreadable.ends_with(").")) << unreadable;
    // No server was started on this port in this test, so the connection itself fails.
    const std::string lost = refused("openai-compat", "http://127.0.0.1:" + std::to_string(port_) + "/v1");
    EXPECT_TRUE(
        lost.starts_with("Não foi possível conectar ao provedor (Nada atende nesse endereço: o servidor está "
                         "desligado, a porta está errada ou a conexão foi bloqueada. Mensagem do curl: Failed to "
                         "connect to 127.0.0.1 port "))
        << lost;
    EXPECT_TRUE(lost.ends_with(").")) << lost;
    for (const auto& seen : requests()) EXPECT_NE(seen["headers"]["host"], not_loopback.substr(7)) << "no key sent";
}

}  // namespace
}  // namespace kestrova::assistant
