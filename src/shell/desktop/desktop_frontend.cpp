/*
 * Connects the program to the page shown in a WebKit window. The page's messages arrive in
 * on_message; replies, events and channel output go back as script calls. Each outgoing text is
 * counted in the backlog, queued by dispatch and run by drain on the main loop, and its bytes are
 * released when the script finishes or the text is dropped. session_ changes with every page load,
 * so work queued for an earlier page can be recognised and discarded.
 */
#include "shell/desktop/desktop_frontend.hpp"

#include <stdexcept>

#include "app/channel.hpp"
#include "platform/single_instance.hpp"
#include "shell/common/page_protocol.hpp"
#include "shell/desktop/app_origin.hpp"
#include "shell/desktop/file_dialog.hpp"
#include "shell/desktop/webkit_compat.hpp"

namespace kestrova::shell {

namespace {
// The answer to a message whose real answer, if any, comes later as a script.
constexpr const char* accepted_reply = R"({"type":"accepted"})";
}  // namespace

DesktopFrontend::DesktopFrontend() {
    // gtk_init_check reports a missing display, where gtk_init would end the process.
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("sem tela para abrir a janela");
    // An ending signal ends the program as closing its window does, from the
    // start: one that comes before the loop runs is handled as it begins.
    platform::program_ending_action([this] {
        // The window is destroyed from the main loop, and window_ is tested only then, since it
        // may be gone by that time.
        dispatch([this] {
            if (window_) gtk_widget_destroy(window_);
        });
    });
}

DesktopFrontend::~DesktopFrontend() {
    // The ending action and the idle source both hold a pointer to this object, so both are
    // removed before it goes away. Work still queued is never run.
    platform::program_ending_action({});
    std::lock_guard lock(queue_mutex_);
    if (drain_source_) g_source_remove(drain_source_);
}

void DesktopFrontend::dispatch(std::function<void()> work) {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(work));
    // A source is already waiting and will take this work too.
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
        // Cleared under the same lock as the swap, so work queued from now on starts a new source
        // instead of waiting for one that has already taken its batch.
        drain_source_ = 0;
    }
    // Runs without the lock, because a closure may call dispatch itself and would otherwise
    // deadlock.
    for (auto& work : batch) work();
}

void DesktopFrontend::run_script(const std::string& message) {
    // With no view the script can never run, so its bytes are released at once.
    if (!view_) return backlog_.remove(message.size());
    const std::string script = "window.__kestrovaReceive&&window.__kestrovaReceive(" + message + ")";
    // Carries the size to the completion callback. It is the message's size, without the script
    // around it, because that is what was added to the backlog.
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
        // If another page has loaded since, it is not the one that fell behind and is left alone.
        if (session == session_ && view_) webkit_web_view_terminate_web_process(view_);
    });
    return false;
}

void DesktopFrontend::post_message(app::SessionId session, std::string message) {
    // The bytes are counted here, before queueing, so from this point each path must remove them
    // exactly once.
    if (!take_into_backlog(session, message.size())) return;
    dispatch([this, session, message = std::move(message)] {
        if (session == session_)
            run_script(message);
        else
            backlog_.remove(message.size());
    });
}

// Has two routes: a reply made on the window thread while on_message is still handling that call
// is kept for it to return, and any other is posted as a script. The thread test comes first, so
// other threads do not read current_call_.
void DesktopFrontend::reply(app::CallRef call, app::Reply reply) {
    std::string text = reply_message(call.id, reply);
    // A command that answered while its message is still being handled.
    if (std::this_thread::get_id() == window_thread_ && current_call_ && current_call_->id == call.id &&
        current_call_->session == call.session && !current_reply_) {
        current_reply_ = std::move(text);
        return;
    }
    post_message(call.session, std::move(text));
}

// Keeps a copy besides sending the answer, so that on_message can send it again to a reloaded
// page. The page's dialog-taken message erases it.
void DesktopFrontend::answer_dialog(app::SessionId session, std::uint64_t id, std::string message) {
    // The page that asked has its listener whether or not it said it is ready.
    dialog_answers_[id] = {session, message};
    post_message(session, std::move(message));
}

void DesktopFrontend::emit(std::string_view event, std::string payload) {
    events_.emit({std::string(event), std::move(payload)},
                 [this](const app::FrontendEventQueue::Event& e) { post_event(e); });
}

void DesktopFrontend::post_event(const app::FrontendEventQueue::Event& event) {
    post_message(session_, event_message(event.name, event.payload));
}

bool DesktopFrontend::send(app::ChannelRef channel, std::uint64_t seq, app::ChannelMessage message) {
    // False means nothing was queued, because the channel belongs to an earlier page or the
    // backlog is full. True means only queued: the session is tested again when the closure runs.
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
    // The close is held only once per page load, and only for a page that can answer. A second
    // attempt gets false.
    if (!page_ready_ || close_requested_) return false;
    close_requested_ = true;
    post_message(session_, std::string(close_requested_message));
    return true;
}

void DesktopFrontend::on_page_load() {
    // The increment happens before the call: with session_ at 4, page_gone receives 4 while
    // session_ is already 5, so nothing new is addressed to the old page.
    channels().page_gone(session_++);
    close_requested_ = false;
    page_heard_ = false;
    if (page_ready_) events_.page_gone();
    page_ready_ = false;
}

void DesktopFrontend::on_web_process_gone() {
    // A page that fails before it is ready would fail again on every load.
    const bool started = page_ready_;
    // This resets page_ready_, which is why its value was copied first.
    on_page_load();
    if (started && window_) webkit_web_view_reload(view_);
}

void DesktopFrontend::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // Shown with G_MESSAGES_DEBUG=kestrova; the start benchmark times the window by it.
    if (!page_heard_) {
        page_heard_ = true;
        g_log("kestrova", G_LOG_LEVEL_DEBUG, "first page message");
    }
    auto answer = [&](const std::string& text) {
        JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
    };
    // Commands come only from the app's own page.
    const char* uri = webkit_web_view_get_uri(view_);
    // The answer uses id 0 because no call id has been read yet.
    if (!uri || !is_app_uri(uri) || !jsc_value_is_string(value))
        return answer(reply_message(0, {false, "Pedido recusado."}));
    char* text = jsc_value_to_string(value);
    PageMessage message;
    try {
        message = parse_desktop_message(text);
    } catch (const std::invalid_argument&) {
        g_free(text);
        return answer(reply_message(0, {false, "Pedido recusado."}));
    }
    g_free(text);
    if (auto* dialog = std::get_if<PageDialog>(&message)) {
        // The message is answered right away; the chosen path follows as a separate "dialog"
        // message.
        answer(accepted_reply);
        // The session is captured now, so the answer is addressed to the page that asked even if
        // another loads before the user chooses.
        return run_file_dialog(
            GTK_WINDOW(window_), *dialog,
            [this, session = session_.load(), dialog = *dialog](const std::optional<std::string>& path) {
                std::optional<std::string> refusal;
                // A cancelled dialog has no path and keeps nothing. With no ide_keeper_ set, the
                // choice is refused.
                if (path && dialog.remember_ide)
                    refusal = ide_keeper_ ? ide_keeper_(*path) : std::optional<std::string>("Pedido recusado.");
                answer_dialog(session, dialog.id, dialog_message(dialog, path, refusal));
            });
    }
    if (auto* taken = std::get_if<PageDialogTaken>(&message)) {
        dialog_answers_.erase(taken->id);
        return answer(accepted_reply);
    }
    if (auto* ack = std::get_if<PageAck>(&message)) {
        answer(accepted_reply);
        // The page sends only the channel number; the current session is added to identify the
        // channel.
        return channels().acknowledge({session_, ack->channel}, ack->bytes);
    }
    if (auto* signal = std::get_if<PageSignal>(&message)) {
        answer(accepted_reply);
        if (*signal == PageSignal::close_window) {
            if (window_) gtk_widget_destroy(window_);
        } else if (*signal == PageSignal::ready && !page_ready_) {
            page_ready_ = true;
            // The first screen is drawn: the window benchmarks time the start by it.
            g_log("kestrova", G_LOG_LEVEL_DEBUG, "page ready");
            // Events go through post_event here as they do in emit, so both address the current
            // session.
            events_.page_ready([this](const app::FrontendEventQueue::Event& e) { post_event(e); });
            // Answers a page loaded again did not take in its first life.
            for (auto& [id, kept] : dialog_answers_) {
                // This page was already sent the answer before it said it was ready, and must not
                // get it twice.
                if (kept.sent_to == session_) continue;
                kept.sent_to = session_;
                post_message(session_, kept.message);
            }
        }
        return;
    }
    auto& call = std::get<PageCall>(message);
    // A refused call is answered here and never reaches the dispatcher.
    if (call.refusal) return answer(reply_message(call.id, {false, *call.refusal}));
    const app::CallRef ref{session_, call.id};
    // Set before the dispatch so that reply can recognise an answer made during it, and cleared
    // right after so that later answers go out as scripts.
    current_call_ = ref;
    current_reply_.reset();
    app::dispatch_call(*dispatcher_,
                       app::Request{std::move(call.cmd), std::move(call.payload), app::Responder(*this, ref)});
    current_call_.reset();
    // Returns the reply if the command has already answered, otherwise a note that the real one
    // will follow.
    answer(current_reply_ ? *current_reply_ : std::string(accepted_reply));
    current_reply_.reset();
}

}  // namespace kestrova::shell
