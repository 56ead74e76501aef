/*
 * Finds IDEs by probing fixed places under the given roots and starts one of them on a folder.
 * Detection fills one list in order: editors, JetBrains products, then the user's kept picks, and
 * a path already in the list is not added again. Launching runs the same detection anew and
 * accepts only a path that equals an entry's text exactly, so the string handed out in the JSON is
 * also the key that comes back. Nothing is cached between calls.
 */
#include "git/ide_detect.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "git/detached_launch.hpp"
#include "git/git_runner.hpp"
#include "git/ide_choices.hpp"
#include "platform/data_folders.hpp"
#include "platform/exe_lookup.hpp"

namespace kestrova::git {

namespace {

namespace fs = std::filesystem;

struct Editor {
    std::string_view label;
    std::vector<std::string_view> names;     // looked up on PATH and in the bin folders
    std::vector<std::string_view> installs;  // below the system root
    std::string_view flatpak;                // application id
};

const std::array<Editor, 5>& editors() {
    static const std::array<Editor, 5> table{{
        {"VS Code", {"code"}, {"usr/share/code/bin/code", "opt/visual-studio-code/bin/code"}, "com.visualstudio.code"},
        {"VSCodium", {"codium"}, {"usr/share/codium/bin/codium", "opt/vscodium-bin/bin/codium"}, "com.vscodium.codium"},
        {"Cursor", {"cursor"}, {"usr/share/cursor/cursor", "opt/cursor/cursor"}, ""},
        {"Zed", {"zed", "zeditor"}, {"opt/zed/bin/zed"}, "dev.zed.Zed"},
        {"Sublime Text", {"subl"}, {"opt/sublime_text/sublime_text"}, "com.sublimetext.three"},
    }};
    return table;
}

// The label doubles as the key that has_label checks, so two products must not share one.
struct JetBrainsProduct {
    std::string_view label;
    std::string_view script;  // bin/<script>.sh in a product folder, <script> among the Toolbox's launchers
};

constexpr std::array<JetBrainsProduct, 7> kJetBrains{{
    {"WebStorm", "webstorm"},
    {"Rider", "rider"},
    {"IntelliJ IDEA", "idea"},
    {"PyCharm", "pycharm"},
    {"PhpStorm", "phpstorm"},
    {"GoLand", "goland"},
    {"CLion", "clion"},
}};

// Duplicates are judged by path, not by label, and the first label stays. A pick of a program that
// was already detected therefore keeps the product's name instead of its file name. The text
// compared is the lossy UTF-8 form, the same one that ide_launch matches.
void ide_list_add(std::vector<IdeEntry>& list, std::string_view label, const fs::path& path) {
    const std::string text = utf8_lossy(path.native());
    if (std::ranges::any_of(list, [&](const IdeEntry& entry) { return entry.path == text; })) return;
    list.push_back({std::string(label), text});
}

bool has_label(const std::vector<IdeEntry>& list, std::string_view label) {
    return std::ranges::any_of(list, [&](const IdeEntry& entry) { return entry.label == label; });
}

// Adds every executable found for an editor, so one editor can appear several times under the same
// label with different paths: a code on PATH in one folder and the one below usr/share/code are
// two entries. For each editor the PATH hit comes first, then the install folders, then the bin
// folders.
void add_editors(std::vector<IdeEntry>& list, const IdeRoots& roots) {
    const std::array<fs::path, 5> bin_dirs{roots.home / ".local/bin", roots.system / "snap/bin",
                                           roots.home / ".local/share/flatpak/exports/bin",
                                           roots.system / "var/lib/flatpak/exports/bin", fs::path()};
    for (const auto& editor : editors()) {
        for (const auto name : editor.names)
            if (auto found = platform::find_exe_in_path_list(name, roots.path_list))
                ide_list_add(list, editor.label, *found);
        for (const auto install : editor.installs)
            if (platform::is_executable_file(roots.system / install))
                ide_list_add(list, editor.label, roots.system / install);
        for (const auto& dir : bin_dirs) {
            if (dir.empty()) continue;
            for (const auto name : editor.names)
                if (platform::is_executable_file(dir / name)) ide_list_add(list, editor.label, dir / name);
            // An empty application id must be skipped, since joining it to the folder would probe
            // the folder itself.
            if (!editor.flatpak.empty() && platform::is_executable_file(dir / editor.flatpak))
                ide_list_add(list, editor.label, dir / editor.flatpak);
        }
    }
}

// Directory iteration has no defined order, so the entries are sorted to make the choice in
// add_jetbrains repeatable. A folder that is missing or cannot be opened gives an empty list, and
// an error midway ends the walk with what was gathered so far.
std::vector<fs::path> sorted_entries(const fs::path& root) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
    std::ranges::sort(entries);
    return entries;
}

// Lists at most one entry per product, unlike add_editors. The has_label checks make the order of
// the probes the order of preference: the Toolbox's launcher scripts, then its apps folder, then
// opt below the system root.
void add_jetbrains(std::vector<IdeEntry>& list, const IdeRoots& roots) {
    const fs::path toolbox = roots.home / ".local/share/JetBrains/Toolbox";
    for (const auto& product : kJetBrains) {
        const fs::path launcher = toolbox / "scripts" / product.script;
        if (!has_label(list, product.label) && platform::is_executable_file(launcher))
            ide_list_add(list, product.label, launcher);
    }
    // Of several folders of one product, the one whose name sorts last wins.
    for (const fs::path& root : {toolbox / "apps", roots.system / "opt"}) {
        const auto entries = sorted_entries(root);
        // Walks backwards so that the last name is tried first. With idea-241 and idea-242 both
        // holding bin/idea.sh, idea-242 is added and idea-241 then fails the has_label check. A
        // folder without the script adds nothing, and the next one gets its turn.
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            for (const auto& product : kJetBrains) {
                const fs::path script = *entry / "bin" / (std::string(product.script) + ".sh");
                if (!has_label(list, product.label) && platform::is_executable_file(script))
                    ide_list_add(list, product.label, script);
            }
        }
    }
}

}  // namespace

IdeRoots ide_roots_from_environment() {
    IdeRoots roots;
    if (const char* path = std::getenv("PATH")) roots.path_list = path;
    roots.system = "/";
    // A relative HOME would make the probes depend on the current directory, so only an absolute
    // one is taken. Otherwise home stays empty and ide_detect leaves out the JetBrains search.
    if (const char* home = std::getenv("HOME"); home && *home == '/') roots.home = home;
    try {
        roots.choices = ide_choices_file();
    } catch (const platform::DataFolderError&) {
        // No data folder: no picks were kept either.
    }
    return roots;
}

std::vector<IdeEntry> ide_detect(const IdeRoots& roots) {
    std::vector<IdeEntry> list;
    add_editors(list, roots);
    if (!roots.home.empty()) add_jetbrains(list, roots);
    std::vector<std::string> picks;
    try {
        // Picks come last, so ide_list_add drops those that detection has already listed.
        if (!roots.choices.empty()) picks = ide_choices_read(roots.choices);
    } catch (const GitError&) {
        // Picks that cannot be read are offered by no list.
    }
    // A pick whose program has since been removed is left out of the answer but stays in the file,
    // so it returns once the program does.
    for (const fs::path picked : picks)
        if (platform::is_executable_file(picked)) ide_list_add(list, picked.filename().string(), picked);
    return list;
}

void ide_launch(const IdeRoots& roots, const std::string& ide, const std::string& folder) {
    // Only a program detection found or the user picked in the window's own
    // chooser: the page never names an arbitrary one.
    const auto detected = ide_detect(roots);
    // Compares the text as it stands, without resolving it: another spelling of the same program's
    // path is not accepted.
    const bool known = std::ranges::any_of(detected, [&](const IdeEntry& entry) { return entry.path == ide; });
    if (!known || !platform::is_executable_file(ide))
        throw GitError("A IDE selecionada não foi encontrada. Escolha outra nas opções do Git.");
    std::error_code ec;
    // The resolved folder is absolute, so it means the same to the IDE as an argument whatever
    // working directory it starts in. It serves as that working directory too.
    const fs::path canonical = fs::canonical(folder, ec);
    if (folder.empty() || ec || !fs::is_directory(canonical, ec)) throw GitError("A pasta não existe.");
    if (auto failure = detached_launch({ide, canonical.string()}, canonical))
        throw GitError("Não foi possível abrir a IDE: " + *failure);
}

std::string ide_entries_write_json(const std::vector<IdeEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& entry : entries) list.push_back({{"label", entry.label}, {"path", entry.path}});
    // The replace handler writes a substitute character for invalid UTF-8, where the default
    // handler would throw.
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kestrova::git
