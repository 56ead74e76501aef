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

// The longest line either side reads; a longer one is dropped whole. The
// adapters apply the same limit to what they read from us.
inline constexpr std::size_t kAdapterLineLimit = 2'000'000;

// The value as one line; its object keys come out in byte order. Returns the
// serializer's failure text, the refusal of a line over kAdapterLineLimit
// (never written, so the adapter never drops it unseen), or kAdapterGone when
// the writer stopped.
std::optional<std::string> adapter_send_json(CommandSender& commands, const nlohmann::json& value);

// A "send" (or any command of that shape) with its keys in the order type,
// text, images; each image as name, mediaType, data.
std::optional<std::string> adapter_send_message(CommandSender& commands, std::string_view type, std::string_view text,
                                                const std::vector<records::ImageAttachment>& images);

// The length of the line adapter_send_message writes; nothing when the
// serializer would refuse a text (not UTF-8).
std::optional<std::size_t> adapter_message_size(std::string_view type, std::string_view text,
                                                const std::vector<records::ImageAttachment>& images);

// The sentence that refuses a message whose line would pass the adapter's
// limit with `reserve` bytes still to be added; nothing when it fits.
std::optional<std::string> adapter_message_too_long(std::string_view text,
                                                    const std::vector<records::ImageAttachment>& images,
                                                    std::size_t reserve = 0);

// Compact text of a value, or the serializer's failure text (invalid UTF-8).
std::optional<std::string> adapter_line_text(const nlohmann::json& value, std::string& out);

}  // namespace kestrova::orchestrator
