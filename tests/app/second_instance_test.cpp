/*
 * Checks what a second launch does to the window already open, using fakes that log each request
 * in place of real windows. The fake window can be told to throw on every request, and the fake
 * registry to have no main window.
 */
#include "app/second_instance.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ka = kestrova::app;

namespace {

class RecordingWindow : public ka::AppWindow {
public:
    std::vector<std::string> calls;
    bool fail_all = false;
    void unminimize() override { record("unminimize"); }
    void show() override { record("show"); }
    void set_focus() override { record("set_focus"); }

private:
    void record(const char* name) {
        calls.emplace_back(name);
        // Thrown after the name is logged, so a failed request still shows in the list the test
        // compares.
        if (fail_all) throw std::runtime_error("janela ocupada");
    }
};

class Windows : public ka::AppWindows {
public:
    RecordingWindow main;
    bool has_main = true;
    // The condition groups as has_main together with the label test, so another label gets null
    // even while main exists.
    ka::AppWindow* window(std::string_view label) override { return has_main && label == "main" ? &main : nullptr; }
};

}  // namespace

TEST(SecondInstanceFocus, BringsMainForwardInOrderEvenWhenRequestsFail) {
    for (bool fail : {false, true}) {
        Windows windows;
        windows.main.fail_all = fail;
        EXPECT_TRUE(ka::second_instance_focus(windows, {"kestrova", "--x"}, "/tmp"));
        EXPECT_EQ(windows.main.calls, (std::vector<std::string>{"unminimize", "show", "set_focus"})) << fail;
    }
}

TEST(SecondInstanceFocus, WithoutAMainWindowNothingHappens) {
    Windows windows;
    windows.has_main = false;
    EXPECT_FALSE(ka::second_instance_focus(windows, {}, ""));
    EXPECT_TRUE(windows.main.calls.empty());
}
