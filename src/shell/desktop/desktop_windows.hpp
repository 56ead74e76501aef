#pragma once

#include <string_view>

#include "app/second_instance.hpp"

typedef struct _GtkWidget GtkWidget;

namespace kestrova::shell {

class DesktopFrontend;

// The desktop window "main" as a second start asks it to come forward. Lives
// and is used on the window's thread only.
class DesktopWindows final : public app::AppWindows {
public:
    explicit DesktopWindows(const DesktopFrontend& frontend) : frontend_(frontend) {}
    app::AppWindow* window(std::string_view label) override;

private:
    class Main final : public app::AppWindow {
    public:
        GtkWidget* widget = nullptr;
        void unminimize() override;
        void show() override;
        void set_focus() override;
    };

    const DesktopFrontend& frontend_;
    Main main_;
};

}  // namespace kestrova::shell
