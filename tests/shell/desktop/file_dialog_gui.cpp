// The page's folder picker opens the system's file chooser over the window and
// hears the user's answer (here: cancel) as a message of its own.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app/commands/dispatcher.hpp"
#include "shell/desktop/desktop_frontend.hpp"
#include "tests/shell/desktop/page_driver.hpp"
#include "tests/shell/desktop/whole_app.hpp"

namespace kestrova::shell {
namespace {

using testing::evaluate;
using testing::evaluate_now;
using testing::later;

// Drives the page's folder request through to its reply, once cancelled and once accepted just
// before a reload. The first test is a chain of callbacks: open_picker asks, cancel_chooser
// dismisses the chooser and read_answer collects the reply, with one DialogProbe carrying the
// results and a shared poll count between them. The second runs as straight code inside one
// dispatched function and records the name of the step that failed. Both end by destroying the
// window, which lets the run call return so the expectations can be checked.
struct DialogProbe {
    DesktopFrontend* frontend;
    int polls = 0;
    std::string chooser_title;
    std::string answer;
};

void finish(DialogProbe* probe) { gtk_widget_destroy(probe->frontend->window()); }

// The count is shared by the three polling steps, so the limit covers the whole chain and not one
// step. On true the window has already been destroyed, so a caller must not schedule another poll.
bool gave_up(DialogProbe* probe) {
    if (++probe->polls < testing::max_polls) return false;
    finish(probe);
    return true;
}

void read_answer(DialogProbe* probe) {
    // The fallback turns a reply that has not come yet into an empty string, which is what the
    // check below takes as a reason to poll again.
    evaluate(probe->frontend->view(), "window.__answer ?? ''", [probe](const std::string& text) {
        probe->answer = text;
        if (!text.empty() || gave_up(probe)) return finish(probe);
        later([probe] { read_answer(probe); });
    });
}

// Cancels the chooser once it is on screen.
void cancel_chooser(DialogProbe* probe) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
        // Copied before the response, which may destroy the dialog that owns the text. A non-empty
        // title also marks below that the chooser was found.
        probe->chooser_title = gtk_window_get_title(GTK_WINDOW(item->data));
        gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
    }
    // Frees the list alone; the windows in it belong to GTK.
    g_list_free(windows);
    if (!probe->chooser_title.empty()) return later([probe] { read_answer(probe); });
    if (!gave_up(probe)) later([probe] { cancel_chooser(probe); });
}

void open_picker(DialogProbe* probe) {
    // The view starts on an empty document; wait for the app's own page.
    evaluate(probe->frontend->view(), "location.protocol + document.readyState", [probe](const std::string& state) {
        // Protocol and state are joined without a separator: the app's loaded page gives
        // "kestrova:" + "complete", while a finished blank document gives "about:complete" and is
        // polled again.
        if (state != "kestrova:complete") {
            if (!gave_up(probe)) later([probe] { open_picker(probe); });
            return;
        }
        // The receiver is replaced before the request is posted, so the reply cannot slip past it
        // into the page's own handler.
        evaluate(
            probe->frontend->view(),
            "window.__kestrovaReceive = (message) => { window.__answer = JSON.stringify(message); }; "
            "window.webkit.messageHandlers.kestrova.postMessage(JSON.stringify({type: 'dialog', id: 7, save: false, "
            "directory: true, title: 'Escolher pasta do projeto', defaultPath: null})); 'asked'",
            [probe](const std::string&) { later([probe] { cancel_chooser(probe); }); });
    });
}

TEST(DesktopWindow, TheFolderPickerAnswersNullWhenCancelled) {
    DesktopFrontend frontend;
    app::AppHandle app(frontend);
    app::Dispatcher dispatcher(app::CommandTable{}, app, 1);
    frontend.set_dispatcher(dispatcher);

    DialogProbe probe{&frontend};
    frontend.dispatch([&] { later([&] { open_picker(&probe); }); });
    frontend.run([] {});
    EXPECT_EQ(probe.chooser_title, "Escolher pasta do projeto");
    // Cancelling is a successful answer with a null value, not an error. The id is the request's
    // own 7, and the text is compared whole, so key order matters too.
    EXPECT_EQ(probe.answer, R"({"id":7,"ok":true,"title":"Escolher pasta do projeto","type":"dialog","value":null})");
}

// A folder chosen just as the page goes (its web process crashed, or it was
// reloaded) is kept by the window and named by the page that loads next.
TEST(DesktopWindow, AFolderChosenJustBeforeThePageReloadsIsNamedByTheNextPage) {
    testing::WholeApp whole;
    ASSERT_EQ(whole.setup(), std::nullopt);
    const std::string chosen = std::string(g_get_home_dir()) + "/escolhida";
    ASSERT_EQ(g_mkdir_with_parents(chosen.c_str(), 0700), 0);

    std::string stopped;
    whole.frontend.dispatch([&] {
        WebKitWebView* view = whole.frontend.view();
        const auto step = [&](bool done, const char* what) {
            // Keeps the first failure alone. A condition passed in is evaluated before this runs,
            // so a later wait may still succeed, but step returns false once a name is recorded.
            if (!done && stopped.empty()) stopped = what;
            return done && stopped.empty();
        };
        // The page that asks takes nothing: it is gone before the answer comes.
        // Replies to its own start-up calls still arrive meanwhile.
        if (step(testing::wait_until(view, "!!document.querySelector('.app')"), "the first page") &&
            step(evaluate_now(view,
                              "window.__kestrovaReceive = (message) => { if (message.type === 'dialog') "
                              "window.__dropped = message.type; }; "
                              "window.webkit.messageHandlers.kestrova.postMessage(JSON.stringify({type: 'dialog', "
                              "id: 7, save: false, directory: true, title: 'Escolher pasta do projeto', "
                              "defaultPath: null})); true") == "true",
                 "asking for a folder")) {
            GtkWidget* chooser = nullptr;
            const bool shown = testing::poll_until(
                [&] { return (chooser = testing::shown_window(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; });
            if (step(shown, "the chooser")) {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), chosen.c_str());
                // GTK changes folder asynchronously, so accepting at once could return the
                // previous one. The name may be null meanwhile, and each returned string is the
                // caller's to free.
                const bool there = testing::poll_until([&] {
                    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
                    const bool same = name && chosen == name;
                    g_free(name);
                    return same;
                });
                if (step(there, "the chooser at the folder"))
                    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
            }
        }
        // Reloading before the reply was delivered would test another case: here the first page
        // must have received it and done nothing with it.
        if (step(testing::wait_until(view, "window.__dropped === 'dialog'"), "the answer reaching the first page")) {
            webkit_web_view_reload(view);
            step(testing::wait_until(view,
                                     "document.body?.innerText.includes('Escolher pasta do projeto') && "
                                     "document.body.innerText.includes('" +
                                         chosen + "')"),
                 "the next page naming the folder");
        }
        // Reached after a failed step as well; otherwise the run below would not return.
        gtk_widget_destroy(whole.frontend.window());
    });
    whole.run();
    EXPECT_EQ(stopped, "");
}

}  // namespace
}  // namespace kestrova::shell
