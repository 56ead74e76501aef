// A shell instance in the real window: created on the canvas, opened with the
// WebGL renderer, typed in with real key presses, and its answer read back once
// the lost WebGL context has handed the screen to the default renderer, whose
// rows are elements.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "tests/shell/desktop/page_driver.hpp"
#include "tests/shell/desktop/whole_app.hpp"

namespace kestrova::shell {
namespace {

using testing::click_text;
using testing::evaluate_now;
using testing::type_keys;
using testing::wait_until;

const std::string card = "document.querySelector('.terminal-card')";
const std::string footer = card + "?.querySelector('.terminal-footer')?.textContent ?? ''";
// What the instance's terminal shows, line by line (default renderer only).
const std::string terminal_text = card + "?.querySelector('.xterm-rows')?.innerText ?? ''";

// Loses the terminal's WebGL context, as a driver reset or a busy GPU does.
const std::string lose_webgl = "(() => { for (const canvas of " + card +
                               "?.querySelectorAll('canvas') ?? []) { const gl = canvas.getContext('webgl2'); "
                               "if (gl) { gl.getExtension('WEBGL_lose_context').loseContext(); return true; } } "
                               "return false; })()";

struct Seen {
    bool opened = false;
    std::string renderer;
    bool answered = false;
    std::string fallback;
    std::string text;
};

void run_command_in_a_new_shell(WebKitWebView* view, Seen& seen) {
    if (!wait_until(view, click_text("Criar primeira instância"))) return;
    if (!wait_until(view, click_text("Criar terminal"))) return;
    if (!wait_until(view, "(() => { const open = " + card +
                              "?.querySelector('.terminal-welcome button'); open?.click(); return !!open; })()"))
        return;
    seen.opened =
        wait_until(view, "(" + card + "?.querySelector('.status-pill')?.textContent ?? '').includes('ativo')");
    seen.renderer = evaluate_now(view, footer);
    if (!seen.opened) return;
    type_keys(view, "echo kestrova-$((6*7))\n");
    if (!wait_until(view, lose_webgl)) return;
    if (wait_until(view, "(" + footer + ").includes('padrão')")) seen.fallback = evaluate_now(view, footer);
    seen.answered = wait_until(view, "/^kestrova-42$/m.test(" + terminal_text + ")");
    seen.text = evaluate_now(view, terminal_text);
}

TEST(DesktopWindow, AShellInstanceRunsACommandTypedInItsTerminal) {
    testing::WholeApp whole;
    ASSERT_EQ(whole.setup(), std::nullopt);

    Seen seen;
    whole.frontend.dispatch([&] {
        run_command_in_a_new_shell(whole.frontend.view(), seen);
        gtk_widget_destroy(whole.frontend.window());
    });
    whole.run();
    EXPECT_TRUE(seen.opened) << "the terminal opened";
    EXPECT_NE(seen.renderer.find("Bash · WebGL"), std::string::npos) << seen.renderer;
    EXPECT_NE(seen.fallback.find("Bash · padrão"), std::string::npos) << "a lost context falls back";
    EXPECT_TRUE(seen.answered) << "the shell's answer is on screen; the terminal shows:\n" << seen.text;
}

}  // namespace
}  // namespace kestrova::shell
