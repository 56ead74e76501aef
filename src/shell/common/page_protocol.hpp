#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/commands/arguments.hpp"
#include "app/frontend.hpp"

// The messages between the page and a front end, the same over both:
//   page -> back end  {"type":"call","id":N,"cmd":..,"args":{..}}  {"type":"ready"}
//                     a raw-body call as a binary frame (header {"type":"call","id","cmd","headers"})
//                     {"type":"close"}: the window may close now (desktop)
//                     {"type":"beat"}: the page has heard nothing for a while and asks
//                       whether its program is still there (serve mode), answered by a "beat"
//                     {"type":"ack","channel":C,"bytes":N}: the page took in N more bytes
//                       of the channel's binary messages
//                     {"type":"dialog","id":D,"save":B,"directory":B,"title":T,"defaultPath":P|null,
//                       "filters":[{"name":N,"extensions":[E,..]},..] (optional),
//                       "remember":"ide" (optional, an open-file dialog only)}: a native file
//                       dialog (desktop), answered by a "dialog" message with the chosen path or null;
//                       with "remember" the back end keeps the chosen file, or answers why not
//                     {"type":"dialog-taken","id":D}: the page has the dialog's answer (desktop)
//   back end -> page  {"type":"reply","id":N,"ok":true,"value":..} / {..,"ok":false,"error":".."}
//                     {"type":"dialog","id":D,"title":T,"ok":true,"value":path|null} / {..,"ok":false,"error":".."}
//                     {"type":"event","event":..,"payload":..}
//                     {"type":"channel","channel":C,"seq":S,"value":..} or bytes
//                     {"type":"close-requested"}: the user asked to close the window (desktop)
//                     {"type":"beat"}: the answer to the page's beat (serve mode)
// A binary frame is a little-endian u32 header length, the JSON header, then the bytes.
namespace kestrova::shell {

struct PageCall {
    std::uint64_t id = 0;
    std::string cmd;
    app::Payload payload;
    // Set when the call cannot be dispatched (its arguments nest too deep):
    // the front end answers it with this text.
    std::optional<std::string> refusal;
};

// The page's messages that are not calls.
enum class PageSignal { ready, close_window, beat };

// A named choice of the files a dialog shows, by extension ("kestrova", no dot).
struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;

    bool operator==(const DialogFilter&) const = default;
};

// A file or folder picker, or a save-file picker.
struct PageDialog {
    bool save = false;
    bool directory = false;
    std::string title;
    std::string default_path;           // empty for none
    std::vector<DialogFilter> filters;  // the first is shown first; none shows every file
    // "remember":"ide": the chosen file becomes an IDE that ide_list answers.
    bool remember_ide = false;
    // The page's name for this dialog, echoed in its answer.
    std::uint64_t id = 0;
};

// The page took in the answer of its dialog `id`.
struct PageDialogTaken {
    std::uint64_t id = 0;
};

// The page took in `bytes` more output bytes of one of its channels.
struct PageAck {
    std::uint64_t channel = 0;
    std::uint64_t bytes = 0;
};

using PageMessage = std::variant<PageCall, PageSignal, PageDialog, PageAck, PageDialogTaken>;

// Throws std::invalid_argument for anything malformed; dialog filters past
// their bounds, or an extension that is not a plain name, with a Portuguese text.
PageMessage parse_page_message(std::string_view text);
PageCall parse_page_frame(std::span<const std::uint8_t> frame);
// A desktop message: like a text message, with a raw body as base64 text in "body".
PageMessage parse_desktop_message(std::string_view text);

std::string reply_message(std::uint64_t id, const app::Reply& reply);
// A dialog's answer: the chosen path, null when cancelled, or why the pick was refused.
std::string dialog_message(const PageDialog& dialog, const std::optional<std::string>& path,
                           const std::optional<std::string>& refusal = std::nullopt);
inline constexpr std::string_view close_requested_message = R"({"type":"close-requested"})";
inline constexpr std::string_view beat_message = R"({"type":"beat"})";
std::string event_message(std::string_view event, std::string_view payload);
std::string channel_message(const app::ChannelRef& channel, std::uint64_t seq, std::string_view value);
// Bytes as base64 text in "bytes" (the desktop window's script calls).
std::string channel_bytes_message(const app::ChannelRef& channel, std::uint64_t seq,
                                  std::span<const std::uint8_t> bytes);
// Bytes as a binary frame (serve mode).
std::string channel_bytes_frame(const app::ChannelRef& channel, std::uint64_t seq, std::span<const std::uint8_t> bytes);

}  // namespace kestrova::shell
