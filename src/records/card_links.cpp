#include "records/card_links.hpp"

#include "base/record/codec.hpp"

KESTROVA_RECORD(kestrova::records::SubAgent);
KESTROVA_RECORD(kestrova::records::CodeLink);
KESTROVA_RECORD(kestrova::records::DockerLink);
KESTROVA_RECORD(kestrova::records::BrowserLink);
KESTROVA_RECORD(kestrova::records::BrowserTarget);
KESTROVA_RECORD(kestrova::records::FolderLink);
KESTROVA_RECORD_IO(kestrova::records::MemoryLink);
KESTROVA_RECORD_IO(std::optional<kestrova::records::MemoryLink>);
KESTROVA_RECORD_IO(kestrova::records::Access);

namespace kestrova::records {
namespace {

// The dispatcher's argument error (Part 1.102) for a record-valued argument.
template <class R>
R record_argument(const nlohmann::json& args, std::string_view key, std::string_view command) {
    std::string reason;
    auto it = args.is_object() ? args.find(std::string(key)) : args.end();
    if (it == args.end()) {
        reason = fmt::format("command {} missing required key {}", command, key);
    } else {
        try {
            return from_value_ref<R>(*it);
        } catch (const ReadError& e) {
            reason = e.what();
        }
    }
    throw ReadError(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

}  // namespace

CodeLink code_link_from_value_ref(const nlohmann::json& value) { return from_value_ref<CodeLink>(value); }
std::vector<CodeLink> code_link_list_from_value_ref(const nlohmann::json& value) {
    return from_value_ref<std::vector<CodeLink>>(value);
}

DockerLink docker_link_from_json_value(const nlohmann::json& args, std::string_view command) {
    return record_argument<DockerLink>(args, "card", command);
}
DockerLink docker_link_from_value_ref(const nlohmann::json& value) { return from_value_ref<DockerLink>(value); }
std::vector<DockerLink> docker_link_list_from_value_ref(const nlohmann::json& value) {
    return from_value_ref<std::vector<DockerLink>>(value);
}

BrowserLink browser_link_from_value_ref(const nlohmann::json& value) { return from_value_ref<BrowserLink>(value); }
std::vector<BrowserLink> browser_link_list_from_value_ref(const nlohmann::json& value) {
    return from_value_ref<std::vector<BrowserLink>>(value);
}

BrowserTarget browser_target_from_json_value(const nlohmann::json& args, std::string_view command) {
    return record_argument<BrowserTarget>(args, "card", command);
}
BrowserTarget browser_target_from_value_ref(const nlohmann::json& value) {
    return from_value_ref<BrowserTarget>(value);
}

FolderLink folder_link_from_value_ref(const nlohmann::json& value) { return from_value_ref<FolderLink>(value); }
std::vector<FolderLink> folder_link_list_from_value_ref(const nlohmann::json& value) {
    return from_value_ref<std::vector<FolderLink>>(value);
}

std::optional<MemoryLink> memory_link_from_value_ref(const nlohmann::json& value) {
    return from_value_ref<std::optional<MemoryLink>>(value);
}
Access memory_access_field_value(const nlohmann::json& value) { return from_value_ref<Access>(value); }

SubAgent sub_agent_from_value_ref(const nlohmann::json& value) { return from_value_ref<SubAgent>(value); }

}  // namespace kestrova::records
