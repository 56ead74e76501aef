#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Installed IDEs, and opening a folder in one of them.
namespace kestrova::git {

struct IdeEntry {
    std::string label;
    std::string path;
};

// Where detection looks; tests point these at a temporary tree.
struct IdeRoots {
    std::string path_list;          // the PATH value
    std::filesystem::path system;   // "/" normally: usr/share, opt, snap/bin, flatpak exports below it
    std::filesystem::path home;     // ~/.local/bin, the user's flatpak exports and the JetBrains Toolbox
    std::filesystem::path choices;  // the kept picks of ide_choices.hpp; empty for none
};

IdeRoots ide_roots_from_environment();

// The installed IDEs, then the kept picks that are still executables (each
// under its file name).
std::vector<IdeEntry> ide_detect(const IdeRoots& roots);

// Starts `ide` on the folder when `ide` is one that ide_detect answers.
void ide_launch(const IdeRoots& roots, const std::string& ide, const std::string& folder);

std::string ide_entries_write_json(const std::vector<IdeEntry>& entries);

}  // namespace kestrova::git
