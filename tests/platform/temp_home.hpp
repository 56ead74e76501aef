/*
 * Swaps environment variables for a test by recording each one's earlier value the first time it
 * is changed, then putting the recorded values back on destruction. The environment belongs to the
 * whole process, so objects whose lives overlap must end in reverse order of creation.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

// A throwaway home: HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR point into a fresh
// temporary folder for the life of the object; the old values come back after.
class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-test-XXXXXX").string();
        // mkdtemp fills in the X's in place, so it needs a writable buffer.
        root_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(data());
        std::filesystem::create_directories(runtime());
        set("HOME", home().string());
        set("XDG_DATA_HOME", data().string());
        set("XDG_RUNTIME_DIR", runtime().string());
        unset("KESTROVA_PROFILE");
    }
    ~TempHome() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        // The error_code overload reports a failed removal without throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::filesystem::path root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path data() const { return root_ / "data"; }
    std::filesystem::path runtime() const { return root_ / "run"; }

    // Changes a variable for this test only.
    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        // Only the value from before the first change counts: after set("HOME", "a") and
        // set("HOME", "b"), the constructor's record still stands.
        if (saved_.contains(name)) return;
        const char* old = ::getenv(name.c_str());
        // nullopt marks a variable that was unset, as distinct from an empty one.
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }

    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};
