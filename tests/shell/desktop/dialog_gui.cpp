// The instance dialog in the real window: WebKit counts the form's room for
// focus rings, which reaches into the dialog's padding, as width to scroll, so
// the dialog showed a horizontal scroll bar. It has nothing to scroll sideways.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "tests/shell/desktop/page_driver.hpp"
#include "tests/shell/desktop/whole_app.hpp"

namespace kestrova::shell {
namespace {

using testing::click_text;
using testing::evaluate_now;
using testing::wait_until;

TEST(DesktopWindow, TheInstanceDialogHasNothingToScrollSideways) {
    testing::WholeApp whole;
    ASSERT_EQ(whole.setup(), std::nullopt);

    std::string stopped;
    std::string widths;
    whole.frontend.dispatch([&] {
        WebKitWebView* view = whole.frontend.view();
        if (!wait_until(view, "!!document.querySelector('.app main')") ||
            !wait_until(view, click_text("Criar primeira instância")) ||
            !wait_until(view, "!!document.querySelector('[role=dialog] .instance-form')")) {
            stopped = "the instance dialog";
        } else {
            // Sideways: what there is to scroll, or none when the dialog does not scroll that way.
            widths = evaluate_now(view,
                                  "(() => { const d = document.querySelector('[role=dialog]'); "
                                  "const sideways = getComputedStyle(d).overflowX !== 'hidden'; "
                                  "return `${sideways ? d.scrollWidth : d.clientWidth} ${d.clientWidth}`; })()");
        }
        gtk_widget_destroy(whole.frontend.window());
    });
    whole.run();
    ASSERT_EQ(stopped, "") << "stopped before " << stopped;
    const auto blank = widths.find(' ');
    ASSERT_NE(blank, std::string::npos) << widths;
    EXPECT_LE(std::stoi(widths.substr(0, blank)), std::stoi(widths.substr(blank + 1))) << "scroll width, client width";
}

}  // namespace
}  // namespace kestrova::shell
