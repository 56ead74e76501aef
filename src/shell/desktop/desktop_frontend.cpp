#include "shell/desktop/desktop_frontend.hpp"

#include <stdexcept>

#include "app/channel.hpp"
#include "shell/common/page_protocol.hpp"
#include "shell/desktop/app_origin.hpp"
#include "shell/desktop/file_dialog.hpp"
#include "shell/desktop/webkit_compat.hpp"

namespace kestrova::shell {

namespace {
constexpr const char* signal_reply = R"({"ok":true,"value":null})";
}

DesktopFrontend::DesktopFrontend() {
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("sem tela para abrir a janela");
}

DesktopFrontend::~DesktopFrontend() {
    {
        std::lock_guard lock(queue_mutex_);
        if (drain_source_) g_source_remove(drain_source_);
    }
    for (auto& [id, pending] : replies_) {
        webkit_script_message_reply_unref(pending.reply);
        g_object_unref(pending.context);
    }
}

void DesktopFrontend::dispatch(std::function<void()> work) {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(work));
    if (drain_source_) return;
    drain_source_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
            static_cast<DesktopFrontend*>(self)->drain();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

// One idle source drains the whole queue, so closures run in dispatch order.
void DesktopFrontend::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue_mutex_);
        batch.swap(queue_);
        drain_source_ = 0;
    }
    for (auto& work : batch) work();
}

void DesktopFrontend::run_script(const std::string& message) {
    if (!view_) return backlog_.remove(message.size());
    const std::string script = "window.__kestrovaReceive&&window.__kestrovaReceive(" + message + ")";
    struct Ran {
        DesktopFrontend* self;
        std::size_t bytes;
    };
    compat::evaluate_script(
        view_, script.data(), static_cast<gssize>(script.size()),
        [](GObject* view, GAsyncResult* result, gpointer data) {
            compat::finish_script(view, result);
            auto* ran = static_cast<Ran*>(data);
            ran->self->backlog_.remove(ran->bytes);
            delete ran;
        },
        new Ran{this, message.size()});
}

bool DesktopFrontend::take_into_backlog(app::SessionId session, std::size_t bytes) {
    if (backlog_.add(bytes)) return true;
    // Far behind: the page is let go as a closed connection would be.
    dispatch([this, session] {
        if (session == session_ && view_) webkit_web_view_terminate_web_process(view_);
    });
    return false;
}

std::uint64_t DesktopFrontend::park_reply(JSCValue* value, WebKitScriptMessageReply* reply) {
    const std::uint64_t id = next_call_++;
    replies_[id] = {webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    return id;
}

void DesktopFrontend::answer_parked(std::uint64_t id, const std::string& text) {
    auto it = replies_.find(id);
    if (it == replies_.end()) return;
    auto [message_reply, context] = it->second;
    replies_.erase(it);
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(message_reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(message_reply);
    g_object_unref(context);
}

void DesktopFrontend::reply(app::CallRef call, app::Reply reply) {
    dispatch([this, id = call.id, text = reply_message(call.id, reply)] { answer_parked(id, text); });
}

void DesktopFrontend::emit(std::string_view event, std::string payload) {
    events_.emit({std::string(event), std::move(payload)},
                 [this](const app::FrontendEventQueue::Event& e) { post_event(e); });
}

void DesktopFrontend::post_event(const app::FrontendEventQueue::Event& event) {
    std::string message = event_message(event.name, event.payload);
    if (!take_into_backlog(session_, message.size())) return;
    dispatch([this, message = std::move(message)] { run_script(message); });
}

bool DesktopFrontend::send(app::ChannelRef channel, std::uint64_t seq, app::ChannelMessage message) {
    if (channel.session != session_) return false;
    std::string text = std::holds_alternative<std::string>(message)
                           ? channel_message(channel, seq, std::get<std::string>(message))
                           : channel_bytes_message(channel, seq, std::get<std::vector<std::uint8_t>>(message));
    if (!take_into_backlog(channel.session, text.size())) return false;
    dispatch([this, session = channel.session, text = std::move(text)] {
        if (session == session_)
            run_script(text);
        else
            backlog_.remove(text.size());
    });
    return true;
}

bool DesktopFrontend::hold_close() {
    if (!page_ready_ || close_requested_) return false;
    close_requested_ = true;
    run_script(std::string(close_requested_message));
    return true;
}

void DesktopFrontend::on_page_load() {
    channels().page_gone(session_++);
    close_requested_ = false;
    page_heard_ = false;
    if (page_ready_) events_.page_gone();
    page_ready_ = false;
}

void DesktopFrontend::on_web_process_gone() {
    // A page that fails before it is ready would fail again on every load.
    const bool started = page_ready_;
    on_page_load();
    if (started && window_) webkit_web_view_reload(view_);
}

void DesktopFrontend::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // Shown with G_MESSAGES_DEBUG=kestrova; the start benchmark times the window by it.
    if (!page_heard_) {
        page_heard_ = true;
        g_log("kestrova", G_LOG_LEVEL_DEBUG, "first page message");
    }
    auto answer_now = [&](const std::string& text) {
        JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
    };
    // Commands come only from the app's own page.
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri || !is_app_uri(uri) || !jsc_value_is_string(value))
        return answer_now(reply_message(0, {false, "Pedido recusado."}));
    char* text = jsc_value_to_string(value);
    PageMessage message;
    try {
        message = parse_desktop_message(text);
    } catch (const std::invalid_argument&) {
        g_free(text);
        return answer_now(reply_message(0, {false, "Pedido recusado."}));
    }
    g_free(text);
    if (auto* dialog = std::get_if<PageDialog>(&message)) {
        const std::uint64_t id = park_reply(value, reply);
        return run_file_dialog(GTK_WINDOW(window_), *dialog,
                               [this, id, keep = dialog->remember_ide](const std::optional<std::string>& path) {
                                   if (path && keep) {
                                       auto refusal = ide_keeper_ ? ide_keeper_(*path)
                                                                  : std::optional<std::string>("Pedido recusado.");
                                       if (refusal) return answer_parked(id, file_dialog_refusal(*refusal));
                                   }
                                   answer_parked(id, file_dialog_answer(path));
                               });
    }
    if (auto* ack = std::get_if<PageAck>(&message)) {
        answer_now(signal_reply);
        return channels().acknowledge({session_, ack->channel}, ack->bytes);
    }
    if (auto* signal = std::get_if<PageSignal>(&message)) {
        answer_now(signal_reply);
        if (*signal == PageSignal::close_window) {
            if (window_) gtk_widget_destroy(window_);
        } else if (!page_ready_) {
            page_ready_ = true;
            // The first screen is drawn: the window benchmarks time the start by it.
            g_log("kestrova", G_LOG_LEVEL_DEBUG, "page ready");
            events_.page_ready([this](const app::FrontendEventQueue::Event& e) { post_event(e); });
        }
        return;
    }
    auto& call = std::get<PageCall>(message);
    if (call.refusal) return answer_now(reply_message(call.id, {false, *call.refusal}));
    app::dispatch_call(*dispatcher_, app::Request{std::move(call.cmd), std::move(call.payload),
                                                  app::Responder(*this, {session_, park_reply(value, reply)})});
}

}  // namespace kestrova::shell
