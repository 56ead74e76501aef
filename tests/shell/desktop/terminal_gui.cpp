// A shell instance in the real window: created on the canvas, opened with the
// WebGL renderer where there is a GPU, typed in with real key presses, and its
// answer read back once the lost WebGL context has handed the screen to the
// default renderer, whose rows are elements; output that comes while nobody
// types is seen on the screen itself.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/gpu.hpp"
#include "tests/shell/desktop/page_driver.hpp"
#include "tests/shell/desktop/whole_app.hpp"

namespace kestrova::shell {
namespace {

using testing::click_text;
using testing::evaluate_now;
using testing::type_keys;
using testing::wait_until;

const std::string terminal_card = "document.querySelector('.terminal-card')";
const std::string footer = terminal_card + "?.querySelector('.terminal-footer')?.textContent ?? ''";
// What the instance's terminal shows, line by line (default renderer only).
const std::string terminal_text = terminal_card + "?.querySelector('.xterm-rows')?.innerText ?? ''";

// What a failure report needs to tell a stalled terminal from a hidden one.
const std::string terminal_state =
    "JSON.stringify({footer: " + footer + ", status: " + terminal_card +
    "?.querySelector('.status-pill')?.textContent, rows: " + terminal_card +
    "?.querySelector('.xterm-rows')?.childElementCount, text: (" + terminal_card +
    "?.querySelector('.xterm-rows')?.textContent ?? '').slice(-200), rect: JSON.stringify(" + terminal_card +
    "?.getBoundingClientRect()), visible: document.visibilityState})";

// Loses the terminal's WebGL context, as a driver reset or a busy GPU does.
const std::string lose_webgl = "(() => { for (const canvas of " + terminal_card +
                               "?.querySelectorAll('canvas') ?? []) { const gl = canvas.getContext('webgl2'); "
                               "if (gl) { gl.getExtension('WEBGL_lose_context').loseContext(); return true; } } "
                               "return false; })()";

// The workspace's shell instance: the one an earlier test of this run left,
// or a new one.
bool find_or_create_shell(WebKitWebView* view) {
    const std::string found = "!!(" + terminal_card + ")";
    if (!wait_until(view, found + " || " + click_text("Criar primeira instância"))) return false;
    return evaluate_now(view, found) == "true" || wait_until(view, click_text("Criar terminal"));
}

// Clicks the node's open button and waits for the running status.
bool open_terminal(WebKitWebView* view) {
    if (!wait_until(view, "(() => { const open = " + terminal_card +
                              "?.querySelector('.terminal-welcome button'); open?.click(); return !!open; })()"))
        return false;
    return wait_until(view,
                      "(" + terminal_card + "?.querySelector('.status-pill')?.textContent ?? '').includes('ativo')");
}

struct ShellSeen {
    bool opened = false;
    std::string renderer;
    bool answered = false;
    std::string fallback;
    std::string text;
};

void run_command_in_a_new_shell(WebKitWebView* view, ShellSeen& seen) {
    if (!find_or_create_shell(view)) return;
    seen.opened = open_terminal(view);
    seen.renderer = evaluate_now(view, footer);
    if (!seen.opened) return;
    type_keys(view, "echo kestrova-$((6*7))\n");
    if (platform::has_gpu_render_node()) {
        if (!wait_until(view, lose_webgl)) return;
        if (wait_until(view, "(" + footer + ").includes('padrão')")) seen.fallback = evaluate_now(view, footer);
    }
    seen.answered = wait_until(view, "/^kestrova-42$/m.test(" + terminal_text + ")");
    seen.text = evaluate_now(view, terminal_text);
}

TEST(DesktopWindow, AShellInstanceRunsACommandTypedInItsTerminal) {
    testing::WholeApp whole;
    ASSERT_EQ(whole.setup(), std::nullopt);

    ShellSeen seen;
    whole.frontend.dispatch([&] {
        run_command_in_a_new_shell(whole.frontend.view(), seen);
        gtk_widget_destroy(whole.frontend.window());
    });
    whole.run();
    EXPECT_TRUE(seen.opened) << "the terminal opened";
    // Without a GPU the window has no WebGL, which it could not keep on screen.
    if (platform::has_gpu_render_node()) {
        EXPECT_NE(seen.renderer.find("Bash · WebGL"), std::string::npos) << seen.renderer;
        EXPECT_NE(seen.fallback.find("Bash · padrão"), std::string::npos) << "a lost context falls back";
    } else {
        EXPECT_NE(seen.renderer.find("Bash · padrão"), std::string::npos) << seen.renderer;
    }
    EXPECT_TRUE(seen.answered) << "the shell's answer is on screen; the terminal shows:\n" << seen.text;
}

struct TakenUp {
    bool burst_shown = false;
    bool reopened = false;
    bool replayed = false;
    bool answered = false;
    std::string text;
    // The step it stopped at and the terminal's state then.
    std::string stopped;
};

// Hands the screen to the default renderer, whose rows can be read. A busy
// software renderer may have lost the context on its own already.
bool make_readable(WebKitWebView* view) {
    const std::string fallen_back = "(" + footer + ").includes('padrão')";
    return wait_until(view, fallen_back + " || " + lose_webgl) && wait_until(view, fallen_back);
}

void take_up_after_the_web_process_went(DesktopFrontend& frontend, TakenUp& seen) {
    WebKitWebView* view = frontend.view();
    auto stop_at = [&](const char* step) {
        seen.stopped = std::string(step) + ": " + evaluate_now(view, terminal_state);
    };
    if (!find_or_create_shell(view)) return stop_at("finding the shell");
    if (!open_terminal(view)) return stop_at("opening the terminal");
    // More than the back end sends ahead of the page's acknowledgements.
    type_keys(view, "seq 1 200000; echo fim-$((6*7))\n");
    if (!make_readable(view)) return stop_at("making the rows readable");
    seen.burst_shown = wait_until(view, "/^fim-42$/m.test(" + terminal_text + ")");
    seen.text = evaluate_now(view, terminal_text);
    if (!seen.burst_shown) return stop_at("waiting for the burst's end");

    webkit_web_view_terminate_web_process(view);
    // The page that takes over is loaded anew and says it is ready.
    if (!testing::poll_until([&] { return !frontend.page_ready(); })) return;
    if (!testing::poll_until([&] { return frontend.page_ready(); })) return;
    // The reloaded page takes the running shell up by itself.
    if (!wait_until(view,
                    "(" + terminal_card + "?.querySelector('.status-pill')?.textContent ?? '').includes('ativo')"))
        return stop_at("waiting for the reloaded node");
    seen.reopened = make_readable(view);
    if (!seen.reopened) return stop_at("making the taken up terminal readable");
    seen.replayed = wait_until(view, "/^fim-42$/m.test(" + terminal_text + ")");
    // A person clicks into the taken up terminal before typing.
    evaluate_now(view, "(" + terminal_card + "?.querySelector('.xterm-helper-textarea')?.focus(), true)");
    type_keys(view, "echo depois-$((6*7))\n");
    seen.answered = wait_until(view, "/^depois-42$/m.test(" + terminal_text + ")");
    seen.text = evaluate_now(view, terminal_text);
}

// Output far past the high mark reaches the window's page, which acknowledges
// it through its script messages; when its web process goes, the page loads
// again and takes the running shell up with its recent output.
TEST(DesktopWindow, AShellOutlivesItsWebProcessAndIsTakenUpAgain) {
    testing::WholeApp whole;
    ASSERT_EQ(whole.setup(), std::nullopt);

    TakenUp seen;
    whole.frontend.dispatch([&] {
        take_up_after_the_web_process_went(whole.frontend, seen);
        gtk_widget_destroy(whole.frontend.window());
    });
    whole.run();
    EXPECT_TRUE(seen.burst_shown) << "the burst reached the page; stopped at " << seen.stopped
                                  << "\nthe terminal shows:\n"
                                  << seen.text;
    EXPECT_TRUE(seen.reopened) << "the reloaded page took the node up; stopped at " << seen.stopped;
    EXPECT_TRUE(seen.replayed) << "the shell's recent output was shown again";
    EXPECT_TRUE(seen.answered) << "the shell still answers; the terminal shows:\n" << seen.text;
}

// The window's pixels of one colour, as the X server holds them: what is on
// the screen, not what the page would draw if it were asked to.
int pixels_of_colour(GtkWidget* window, guint8 red, guint8 green, guint8 blue) {
    GdkWindow* shown = gtk_widget_get_window(window);
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(shown, 0, 0, gdk_window_get_width(shown), gdk_window_get_height(shown));
    if (!shot) return 0;
    const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    int count = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
            const guchar* pixel = pixels + y * stride + x * channels;
            if (pixel[0] == red && pixel[1] == green && pixel[2] == blue) ++count;
        }
    g_object_unref(shot);
    return count;
}

struct LateOutput {
    bool opened = false;
    std::string renderer;
    int before = -1;
    bool drawn = false;
    std::string text;
};

// A command whose output comes a while after its Return, with no key pressed
// since: a row on a magenta background that only the output itself draws.
void print_after_a_pause(DesktopFrontend& frontend, LateOutput& seen) {
    WebKitWebView* view = frontend.view();
    if (!find_or_create_shell(view)) return;
    seen.opened = open_terminal(view);
    seen.renderer = evaluate_now(view, footer);
    if (!seen.opened) return;
    type_keys(view, "sleep 2; printf '\\e[48;2;255;0;255m%40s\\e[0m\\n' x\n");
    seen.before = pixels_of_colour(frontend.window(), 255, 0, 255);
    seen.drawn = testing::poll_until([&] { return pixels_of_colour(frontend.window(), 255, 0, 255) > 0; });
    seen.text = evaluate_now(view, terminal_state);
}

TEST(DesktopWindow, ACommandsLastOutputIsDrawnWithoutAKeyPress) {
    testing::WholeApp whole;
    ASSERT_EQ(whole.setup(), std::nullopt);

    LateOutput seen;
    whole.frontend.dispatch([&] {
        print_after_a_pause(whole.frontend, seen);
        gtk_widget_destroy(whole.frontend.window());
    });
    whole.run();
    ASSERT_TRUE(seen.opened) << "the terminal opened";
    EXPECT_EQ(seen.before, 0) << "nothing magenta before the output";
    EXPECT_TRUE(seen.drawn) << "the output reached the screen with " << seen.renderer << "; the page has " << seen.text;
}

}  // namespace
}  // namespace kestrova::shell
