#pragma once

#include <filesystem>
#include <string>

#include "tests/accounts/account_fixture.hpp"

// A throwaway home with the cursor-agent stand-in on its PATH; the stand-in
// keeps its login and its canned answers in state().
namespace kestrova::accounts::testing {

inline fs::path cursor_standin() { return source_root() / "tests" / "scripts" / "fixtures" / "bin" / "cursor-agent"; }

class CursorHome {
public:
    CursorHome() {
        fs::create_directories(state());
        home_.env().set("CURSOR_STANDIN_DIR", state().string());
    }

    AccountHome& account_home() { return home_; }
    TempHome& env() { return home_.env(); }
    fs::path root() const { return home_.root(); }
    fs::path state() const { return home_.root() / "cursor-standin"; }
    fs::path program() const { return home_.bin() / "cursor-agent"; }

    void install() { fs::create_symlink(fs::absolute(cursor_standin()), program()); }
    void uninstall() { fs::remove(program()); }
    void write(const std::string& name, const std::string& text) const { write_text(state() / name, text); }

private:
    AccountHome home_;
};

}  // namespace kestrova::accounts::testing
