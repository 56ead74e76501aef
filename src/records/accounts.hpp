#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/field.hpp"

// CLI account pools, the AI providers of the settings form and their files, and the
// memory server's setup.
namespace kestrova::records {

// One configuration folder of an agent's account pool.
struct PoolAccount {
    std::string dir;
    std::string name;
};

template <>
struct RecordInfo<PoolAccount> {
    static constexpr std::string_view name = "PoolAccount";
    static constexpr auto fields =
        std::make_tuple(required("dir", &PoolAccount::dir), field("name", &PoolAccount::name));
};

// How a child runs under an account: the tool's configuration-folder variable,
// set to the account folder, and the variables taken out of its environment.
struct AccountEnv {
    std::string variable;
    std::vector<std::string> removed;
};

// A provider as the settings form edits it; an empty id means not saved yet.
struct ProviderInput {
    std::string id;
    std::string name;
    std::string base_url;
    std::string model;
};

template <>
struct RecordInfo<ProviderInput> {
    static constexpr std::string_view name = "ProviderInput";
    static constexpr auto fields =
        std::make_tuple(field("id", &ProviderInput::id), required("name", &ProviderInput::name),
                        required("baseUrl", &ProviderInput::base_url), required("model", &ProviderInput::model));
};

// A saved provider, one element of ai-providers.json.
struct Provider {
    std::string id;
    std::string name;
    std::string base_url;
    std::string model;
};

template <>
struct RecordInfo<Provider> {
    static constexpr std::string_view name = "Provider";
    static constexpr auto fields =
        std::make_tuple(required("id", &Provider::id), required("name", &Provider::name),
                        required("baseUrl", &Provider::base_url), required("model", &Provider::model));
};

// A saved provider as the interface lists it.
struct ProviderListing {
    std::string id;
    std::string name;
    std::string base_url;
    std::string model;
    bool has_key = false;
};

template <>
struct RecordInfo<ProviderListing> {
    static constexpr std::string_view name = "ProviderListing";
    static constexpr auto fields =
        std::make_tuple(field("id", &ProviderListing::id), field("name", &ProviderListing::name),
                        field("baseUrl", &ProviderListing::base_url), field("model", &ProviderListing::model),
                        field("hasKey", &ProviderListing::has_key));
};

// An OpenCode provider whose key sits in the credential vault; one element of
// opencode-keys.json. The key itself is never part of it.
struct KeyedProvider {
    std::string id;
    std::string name;
};

template <>
struct RecordInfo<KeyedProvider> {
    static constexpr std::string_view name = "KeyedProvider";
    static constexpr auto fields =
        std::make_tuple(required("id", &KeyedProvider::id), required("name", &KeyedProvider::name));
};

// The provider files refuse an element array longer than the record with
// "trailing characters" when read from text.
template <>
struct Codec<std::vector<Provider>>;
template <>
struct Codec<std::vector<KeyedProvider>>;

// The memory server's LLM for consolidation; `provider` is a MemoryProviderChoice id.
struct LlmSettings {
    std::string provider;
    std::string model;
    std::string base_url;
    std::string effort;
};

template <>
struct RecordInfo<LlmSettings> {
    static constexpr std::string_view name = "LlmSettings";
    static constexpr auto fields =
        std::make_tuple(required("provider", &LlmSettings::provider), required("model", &LlmSettings::model),
                        required("baseUrl", &LlmSettings::base_url), required("effort", &LlmSettings::effort));
};

struct MemoryProviderChoice {
    std::string id;
    std::string label;
    std::string description;
    std::optional<std::string> key_variable;
};

template <>
struct RecordInfo<MemoryProviderChoice> {
    static constexpr std::string_view name = "MemoryProviderChoice";
    static constexpr auto fields =
        std::make_tuple(field("id", &MemoryProviderChoice::id), field("label", &MemoryProviderChoice::label),
                        field("description", &MemoryProviderChoice::description),
                        field("keyVariable", &MemoryProviderChoice::key_variable));
};

struct MemorySetup {
    bool supported = false;
    bool llm_supported = false;
    bool installed = false;
    std::optional<std::string> exe;
    std::string data_dir;
    std::optional<std::string> version;
    bool task = false;
    LlmSettings llm;
    std::optional<std::string> key_variable;
    std::optional<std::string> key_hint;
    std::vector<MemoryProviderChoice> providers;
};

template <>
struct RecordInfo<MemorySetup> {
    static constexpr std::string_view name = "MemorySetup";
    static constexpr auto fields =
        std::make_tuple(field("supported", &MemorySetup::supported), field("llmSupported", &MemorySetup::llm_supported),
                        field("installed", &MemorySetup::installed), field("exe", &MemorySetup::exe),
                        field("dataDir", &MemorySetup::data_dir), field("version", &MemorySetup::version),
                        field("task", &MemorySetup::task), field("llm", &MemorySetup::llm),
                        field("keyVariable", &MemorySetup::key_variable), field("keyHint", &MemorySetup::key_hint),
                        field("providers", &MemorySetup::providers));
};

struct MemoryProject {
    std::string workspace;
    std::string project;
    std::uint64_t pages = 0;
    std::optional<std::string> last_updated;
};

template <>
struct RecordInfo<MemoryProject> {
    static constexpr std::string_view name = "MemoryProject";
    static constexpr auto fields =
        std::make_tuple(field("workspace", &MemoryProject::workspace), field("project", &MemoryProject::project),
                        field("pages", &MemoryProject::pages), field("lastUpdated", &MemoryProject::last_updated));
};

// `error` starting with "auth: " reports an authentication failure.
struct MemoryOverview {
    std::string server_url;
    bool online = false;
    std::vector<MemoryProject> projects;
    std::optional<std::string> error;
};

template <>
struct RecordInfo<MemoryOverview> {
    static constexpr std::string_view name = "MemoryOverview";
    static constexpr auto fields =
        std::make_tuple(field("serverUrl", &MemoryOverview::server_url), field("online", &MemoryOverview::online),
                        field("projects", &MemoryOverview::projects), field("error", &MemoryOverview::error));
};

}  // namespace kestrova::records
