#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/frontend.hpp"
#include "app/frontend_event_queue.hpp"
#include "shell/common/page_backlog.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

// The desktop front end: one GTK window "main" showing the page from the
// kestrova:// scheme. Every GTK, WebKit and JavaScript object lives on the
// window's thread; other threads reach it through dispatch(). A script
// message is answered before its handler returns, in the JavaScript context
// WebKit gave it; what comes later (a task's reply, a dialog's answer) reaches
// the page as a script, like events: no WebKit reply or JavaScript value is
// kept across the main loop.
namespace kestrova::shell {

class DesktopFrontend final : public app::Frontend {
public:
    // Opens GTK and takes SIGINT and SIGTERM over (they destroy the window);
    // throws std::runtime_error without a display.
    DesktopFrontend();
    ~DesktopFrontend() override;

    // Window's thread. Must be called before run().
    void set_dispatcher(app::Dispatcher& dispatcher) { dispatcher_ = &dispatcher; }
    // Keeps the executable the user chose in a dialog the page marked
    // "remember":"ide": nothing, or the sentence the page gets instead of the path.
    using IdeKeeper = std::function<std::optional<std::string>(const std::string&)>;
    void set_ide_keeper(IdeKeeper keeper) { ide_keeper_ = std::move(keeper); }
    // Window's thread: builds the window, unshown, and starts loading the page,
    // so that WebKit starts its processes while the back end sets up; nothing
    // of the page is answered before run(). Once only; run() calls it if needed.
    void open_window();
    // Window's thread: shows the window and runs until it is destroyed;
    // `on_destroyed` runs then.
    void run(std::function<void()> on_destroyed);

    // Thread-safe: runs `work` on the window's thread, in call order.
    void dispatch(std::function<void()> work);

    // Frontend: thread-safe.
    void reply(app::CallRef call, app::Reply reply) override;
    void emit(std::string_view event, std::string payload) override;
    bool send(app::ChannelRef channel, std::uint64_t seq, app::ChannelMessage message) override;
    bool page_open() override { return events_.page_open(); }

    // Window's thread; for the script message handler and the load handler.
    // `reply` is answered before it returns.
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void on_page_load();
    // The page's web process ended (a crash, or let go below): a page that
    // had started is loaded again, and takes its terminals up.
    void on_web_process_gone();
    // For the window's close request: true holds the window open while the
    // page saves (it then sends "close"). A page that is not ready, or a
    // second request (the page could not save, or does not answer), closes at
    // once.
    bool hold_close();
    WebKitWebView* view() const { return view_; }
    // Window's thread: whether the current page said its listeners are in place.
    bool page_ready() const { return page_ready_; }
    // Window's thread; nullptr before run() builds it and once it is destroyed.
    GtkWidget* window() const { return window_; }

private:
    // Runs a message for the page, counted in the backlog until it has run.
    void run_script(const std::string& message);
    // Any thread: counts a message in, or lets the page of `session` go when
    // it is too far behind.
    bool take_into_backlog(app::SessionId session, std::size_t bytes);
    // Any thread: an event for the ready page.
    void post_event(const app::FrontendEventQueue::Event& event);
    // Any thread: a message for the page of `session`, dropped once that page is gone.
    void post_message(app::SessionId session, std::string message);
    // Window's thread: the answer to dialog `id` of the page of `session`,
    // kept until the page says it took it, so a page that is loaded again in
    // between still gets it.
    void answer_dialog(app::SessionId session, std::uint64_t id, std::string message);
    void drain();

    app::Dispatcher* dispatcher_ = nullptr;
    IdeKeeper ide_keeper_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    app::FrontendEventQueue events_;
    // Messages handed to the web view that it has not run yet.
    PageBacklog backlog_;

    // The current page load; calls and channels of an earlier load are dropped.
    std::atomic<app::SessionId> session_{1};
    bool page_ready_ = false;       // window's thread
    bool close_requested_ = false;  // window's thread
    bool page_heard_ = false;       // window's thread

    // The call whose message is being handled, and its reply when the handler
    // gave one at once (window's thread): it goes back as the message's own answer.
    std::optional<app::CallRef> current_call_;
    std::optional<std::string> current_reply_;
    // Dialog answers the page has not taken yet, and the page load each was
    // last sent to (window's thread).
    struct KeptAnswer {
        app::SessionId sent_to;
        std::string message;
    };
    std::map<std::uint64_t, KeptAnswer> dialog_answers_;
    const std::thread::id window_thread_ = std::this_thread::get_id();

    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queue_;
    // The idle source that will drain the queue, 0 when none is scheduled;
    // removed with the frontend so that it never runs on a freed one.
    unsigned drain_source_ = 0;
};

}  // namespace kestrova::shell
