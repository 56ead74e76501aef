#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/attachments.hpp"

// The commands written to an adapter: one compact JSON object per line, always
// written by the JSON library, so no text can break the line framing.
namespace kestrova::orchestrator {

class CommandSender;

inline constexpr std::string_view kAdapterGone = "O adaptador da sessão não está mais recebendo comandos.";

// The value as one line; its object keys come out in byte order. Returns the
// serializer's failure text, or kAdapterGone when the writer stopped.
std::optional<std::string> adapter_send_json(CommandSender& commands, const nlohmann::json& value);

// A "send" (or any command of that shape) with its keys in the order type,
// text, images; each image as name, mediaType, data.
std::optional<std::string> adapter_send_message(CommandSender& commands, std::string_view type, std::string_view text,
                                                const std::vector<records::ImageAttachment>& images);

// Compact text of a value, or the serializer's failure text (invalid UTF-8).
std::optional<std::string> adapter_line_text(const nlohmann::json& value, std::string& out);

}  // namespace kestrova::orchestrator
