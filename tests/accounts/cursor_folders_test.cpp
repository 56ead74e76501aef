// The Cursor folders of instances: their names, the plug-in's servers and
// permissions, the files written (modes checked) and their removal.
#include "accounts/cursor_folders.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/cursor_plugin_setup.hpp"
#include "base/user_error.hpp"
#include "tests/accounts/account_fixture.hpp"

namespace kestrova::accounts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Texts = std::vector<std::string>;

// Checks the private folder that each instance gets: how its name comes from the id, how the
// launch data becomes servers and permissions, how these join the user's own configuration, and
// how folders are written and pruned. The early tests call the pure steps alone with tables of
// JSON; the later ones prepare real folders in a temporary home and read back texts and modes.
// Modes are taken without following links, so a link cannot pass for the folder or file it points
// to.
fs::perms mode(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::mask; }

// Gives the error text, or "(prepared)" when nothing was thrown, so an unexpected success shows up
// as a plain text difference.
std::string prepare_error(const std::string& id, const json& init = json::object()) {
    try {
        cursor_instance_prepare(id, init);
    } catch (const UserError& e) {
        return e.what();
    }
    return "(prepared)";
}

TEST(CursorFolders, FolderNamesKeepAsciiLettersDigitsAndHyphens) {
    // In "Ágata 2/../x" the accented letter, the blank, the slashes and the dots are dropped,
    // leaving "gata2x", so an id cannot lead out of the base folder. An id with nothing to keep
    // gives an empty name, which callers have to refuse or skip.
    const std::pair<std::string, std::string> cases[] = {
        {"a_b.c~bg~12", "abcbg12"},
        {"inst-1-isolada", "inst-1-isolada"},
        {"Ágata 2/../x", "gata2x"},
        {"___", ""},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(cursor_folder_name(id), name) << id;
}

TEST(CursorFolders, ThePluginBringsTheLaunchsServersAndTheirPermissions) {
    const json browser = {{"name", "kestrova-browser-2"}, {"command", "node"}, {"args", {"b.mjs"}}};
    // The timeout is there to be left out: the expected server keeps command, args and env only.
    const json card = {{"name", "kestrova"},
                       {"command", "node"},
                       {"args", {"card.mjs", "--card", "c1"}},
                       {"env", {{"KESTROVA_BRIDGE_TOKEN", "tok"}}},
                       {"timeout", 180}};
    struct Case {
        const char* label;
        json init;
        json servers;
        Texts allow;
        Texts deny;
    };
    // Entries that are not objects or have no name are skipped, and denied browser tools apply to
    // "kestrova-browser-2" but not to the card server "kestrova". Memory lists its allowed tools
    // one by one instead of using "*". An empty token gives no header, and an empty address still
    // makes a server, while an address that is not text makes none. The ai-memory denial closes
    // the list in each case.
    const Case cases[] = {
        {"nothing linked", {{"memory", nullptr}}, json::object(), {}, {"Mcp(ai-memory:*)"}},
        {"a browser with denied tools and a card server",
         {{"browsers", {browser, card, 7, {{"name", ""}}, {{"command", "x"}}}}, {"browserDenied", {"navegar", 3}}},
         {{"kestrova-browser-2", {{"command", "node"}, {"args", {"b.mjs"}}}},
          {"kestrova",
           {{"command", "node"}, {"args", {"card.mjs", "--card", "c1"}}, {"env", {{"KESTROVA_BRIDGE_TOKEN", "tok"}}}}}},
         {"Mcp(plugin-kestrova-kestrova-browser-2:*)", "Mcp(plugin-kestrova-kestrova:*)"},
         {"Mcp(plugin-kestrova-kestrova-browser-2:navegar)", "Mcp(ai-memory:*)"}},
        {"a later server of the same name wins; missing members are null",
         {{"browsers", {browser, {{"name", "kestrova-browser-2"}, {"args", "x"}}}}},
         {{"kestrova-browser-2", {{"command", nullptr}, {"args", "x"}}}},
         {"Mcp(plugin-kestrova-kestrova-browser-2:*)", "Mcp(plugin-kestrova-kestrova-browser-2:*)"},
         {"Mcp(ai-memory:*)"}},
        {"memory with a token",
         {{"memory",
           {{"url", "http://127.0.0.1:49374/mcp"},
            {"token", "segredo"},
            {"tools", {"memory_query", 1}},
            {"denied", {"memory_write_page"}}}}},
         {{"kestrova-memory",
           {{"url", "http://127.0.0.1:49374/mcp"}, {"headers", {{"Authorization", "Bearer segredo"}}}}}},
         {"Mcp(plugin-kestrova-kestrova-memory:memory_query)"},
         {"Mcp(plugin-kestrova-kestrova-memory:memory_write_page)", "Mcp(ai-memory:*)"}},
        {"memory with an empty token and an empty address",
         {{"memory", {{"url", ""}, {"token", ""}}}},
         {{"kestrova-memory", {{"url", ""}}}},
         {},
         {"Mcp(ai-memory:*)"}},
        {"members of other types count as absent",
         {{"browsers", {{"name", "a"}}}, {"browserDenied", "navegar"}, {"memory", {{"url", 5}}}},
         json::object(),
         {},
         {"Mcp(ai-memory:*)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const CursorPluginSetup setup = cursor_plugin_setup(c.init);
        EXPECT_EQ(setup.servers, c.servers);
        // Repeated names are not filtered here: two servers called "kestrova-browser-2" leave one
        // server but two equal permissions. cursor_cli_config_merge drops the repetition.
        EXPECT_EQ(setup.allow, c.allow);
        EXPECT_EQ(setup.deny, c.deny);
    }
}

TEST(CursorFolders, TheUsersConfigurationKeepsItsEntriesFirst) {
    // "Mcp(x:*)" is given twice on purpose and must be added once.
    const Texts allow{"Mcp(plugin-kestrova-kestrova-memory:memory_query)", "Mcp(x:*)", "Mcp(x:*)"};
    const Texts deny{"Mcp(ai-memory:*)"};
    struct Case {
        const char* label;
        json config;
        json expected;
    };
    // A configuration that is not an object is replaced by one with version 1, whereas an object
    // without a version does not get one. The user's entries keep their place and type, even the
    // stray 3, and only missing ones are appended: of the three given here, the last case adds
    // just "Mcp(x:*)". Permissions or lists of the wrong type are replaced.
    const Case cases[] = {
        {"none",
         nullptr,
         {{"version", 1},
          {"permissions",
           {{"allow", {"Mcp(plugin-kestrova-kestrova-memory:memory_query)", "Mcp(x:*)"}},
            {"deny", {"Mcp(ai-memory:*)"}}}}}},
        {"an array",
         json::array({1}),
         {{"version", 1},
          {"permissions",
           {{"allow", {"Mcp(plugin-kestrova-kestrova-memory:memory_query)", "Mcp(x:*)"}},
            {"deny", {"Mcp(ai-memory:*)"}}}}}},
        {"permissions as text",
         {{"editor", "vim"}, {"permissions", "todas"}},
         {{"editor", "vim"},
          {"permissions",
           {{"allow", {"Mcp(plugin-kestrova-kestrova-memory:memory_query)", "Mcp(x:*)"}},
            {"deny", {"Mcp(ai-memory:*)"}}}}}},
        {"the user already allows one",
         {{"version", 2},
          {"permissions",
           {{"allow", {"Shell(ls)", "Mcp(plugin-kestrova-kestrova-memory:memory_query)", 3}}, {"deny", "x"}}}},
         {{"version", 2},
          {"permissions",
           {{"allow", {"Shell(ls)", "Mcp(plugin-kestrova-kestrova-memory:memory_query)", 3, "Mcp(x:*)"}},
            {"deny", {"Mcp(ai-memory:*)"}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cursor_cli_config_merge(c.config, allow, deny), c.expected);
    }
}

TEST(CursorFolders, PreparationWritesThreePrivateFiles) {
    testing::AccountHome account;
    TempHome& home = account.env();
    testing::write_text(home.home() / ".cursor" / "cli-config.json",
                        R"j({"version":1,"permissions":{"allow":["Shell(git)"]},"model":"gpt-5"})j");
    // The extra pair of braces makes "browsers" an array holding one object; without it the pairs
    // would form the object itself, which counts as absent.
    const json init = {{"type", "init"},
                       {"browsers",
                        {{{"name", "kestrova-quadro"},
                          {"command", "node"},
                          {"args", {"card.mjs"}},
                          {"env", {{"KESTROVA_BRIDGE_TOKEN", "tok-1"}}}}}},
                       {"memory", {{"url", "http://127.0.0.1:1/mcp"}, {"token", "mem-1"}, {"tools", json::array()}}}};
    const fs::path cursor = home.data() / "Kestrova" / "cursor";
    // An earlier run left a wide folder and a readable temporary file.
    fs::create_directories(cursor / "inst-1" / "config");
    // Opened to everyone on purpose: creating a folder that already exists would not narrow its
    // mode, so preparation has to set it.
    fs::permissions(cursor, fs::perms::all);
    testing::write_text(cursor / "inst-1" / "config" / "cli-config.json.tmp", "velho");
    fs::permissions(cursor / "inst-1" / "config" / "cli-config.json.tmp", fs::perms::all);

    // "inst_1~" becomes "inst1", a different folder from "inst-1", so the two preparations do not
    // overwrite each other. The second one meets the leftovers made above.
    const CursorFolders folders = cursor_instance_prepare("inst_1~", init);
    EXPECT_EQ(folders.plugin_dir, cursor / "inst1" / "kestrova");
    EXPECT_EQ(folders.config_dir, cursor / "inst1" / "config");
    const CursorFolders again = cursor_instance_prepare("inst-1", init);
    EXPECT_EQ(again.config_dir, cursor / "inst-1" / "config");

    // Owner-only folders (0700) and files (0600 below), because the files carry the bridge and
    // memory tokens.
    for (const auto& dir : {cursor, cursor / "inst1", folders.plugin_dir, folders.plugin_dir / ".cursor-plugin",
                            folders.config_dir, cursor / "inst-1"})
        EXPECT_EQ(mode(dir), fs::perms::owner_all) << dir;
    const fs::path files[] = {folders.plugin_dir / ".cursor-plugin" / "plugin.json", folders.plugin_dir / ".mcp.json",
                              folders.config_dir / "cli-config.json", again.config_dir / "cli-config.json"};
    for (const auto& file : files) EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write) << file;
    // The leftover temporary file must be gone, and the finished file must not have taken over its
    // wide mode.
    EXPECT_FALSE(fs::exists(again.config_dir / "cli-config.json.tmp"));

    // Compared as exact text: two blanks of indentation, members in alphabetical order and no
    // final line break.
    EXPECT_EQ(testing::read_text(files[0]),
              "{\n  \"description\": \"Cards ligados pelo Kestrova\",\n  \"name\": \"kestrova\",\n  \"version\": "
              "\"1.0.0\"\n}");
    EXPECT_EQ(json::parse(testing::read_text(files[1])),
              (json{{"mcpServers",
                     {{"kestrova-quadro",
                       {{"command", "node"}, {"args", {"card.mjs"}}, {"env", {{"KESTROVA_BRIDGE_TOKEN", "tok-1"}}}}},
                      {"kestrova-memory",
                       {{"url", "http://127.0.0.1:1/mcp"}, {"headers", {{"Authorization", "Bearer mem-1"}}}}}}}}));
    // The user's model and "Shell(git)" come from the file in the home. The empty tool list allows
    // no memory tool, so only the browser server adds a permission.
    EXPECT_EQ(json::parse(testing::read_text(files[2])),
              (json{{"version", 1},
                    {"model", "gpt-5"},
                    {"permissions",
                     {{"allow", {"Shell(git)", "Mcp(plugin-kestrova-kestrova-quadro:*)"}},
                      {"deny", {"Mcp(ai-memory:*)"}}}}}));

    // The user's own file changes: the next preparation brings it.
    testing::write_text(home.home() / ".cursor" / "cli-config.json", "não é JSON");
    // A file that cannot be parsed counts as no configuration. "Shell(git)" and the model
    // disappear, which shows that the merge starts from the user's file and not from the earlier
    // result.
    cursor_instance_prepare("inst_1~", json::object());
    EXPECT_EQ(json::parse(testing::read_text(files[2])),
              (json{{"version", 1}, {"permissions", {{"allow", json::array()}, {"deny", {"Mcp(ai-memory:*)"}}}}}));
    // With no servers the file is still rewritten with an empty object, so those of the previous
    // launch do not remain.
    EXPECT_EQ(json::parse(testing::read_text(files[1])), (json{{"mcpServers", json::object()}}));
}

TEST(CursorFolders, PreparationFailuresAreNamed) {
    TempHome home;
    EXPECT_EQ(prepare_error("~_."),
              "Não foi possível preparar a pasta do Cursor: identificador de instância inválido.");
    // An id that leaves an empty name is refused before anything is created.
    EXPECT_FALSE(fs::exists(home.data() / "Kestrova"));

    testing::write_text(home.data() / "Kestrova" / "cursor", "um arquivo");
    EXPECT_EQ(prepare_error("a1"), "Não foi possível preparar a pasta do Cursor: O Kestrova não grava em " +
                                       (home.data() / "Kestrova" / "cursor").string() +
                                       ": ali há um arquivo comum, não uma pasta dele. Apague ou mova o que está "
                                       "ali e tente de novo.");
    // Clears the first obstacle so that the next preparation gets as far as writing the
    // configuration.
    fs::remove(home.data() / "Kestrova" / "cursor");

    // A folder stands where the file should go, so writing fails and the system's own error text
    // follows the prefix.
    fs::create_directories(home.data() / "Kestrova" / "cursor" / "a1" / "config" / "cli-config.json");
    EXPECT_EQ(prepare_error("a1"), "Não foi possível preparar a pasta do Cursor: Is a directory");

    home.unset("XDG_DATA_HOME");
    home.unset("HOME");
    // With neither variable set there is no place for the data; only the common prefix is checked.
    EXPECT_NE(prepare_error("a1").find("Não foi possível preparar a pasta do Cursor: "), std::string::npos);
}

TEST(CursorFolders, PruneRemovesTheInstancesAndTheirWorkersFoldersOnly) {
    TempHome home;
    const fs::path base = home.data() / "Kestrova" / "cursor";
    // For "ana1" three names match: itself, itself with "-isolada", and itself with "bg" and
    // exactly eight lowercase hexadecimal digits. The others miss narrowly: seven digits, nine
    // digits, letters beyond f, uppercase, or a longer name.
    const Texts entries{"ana1",  "ana1-isolada", "ana1bg0123abcd", "ana1bg0123abc", "ana1bg0123abcde", "ana1bgxyz",
                        "ana12", "bia",          "ana1-outra",     "bgffffffff",    "ana1bg0123ABCD"};
    for (const auto& entry : entries) testing::write_text(base / entry / "cli-config.json", "{}");
    testing::write_text(home.root() / "fora" / "manter.txt", "x");
    fs::create_symlink(home.root() / "fora", base / "ana2");

    // "ana~1" is reduced to "ana1" before matching. "~!" and the empty text leave an empty name
    // and must be skipped, or "bgffffffff" would match as a worker of an instance without a name.
    cursor_folders_prune({"ana~1", "ana2", "~!", ""});
    Texts left;
    for (const auto& entry : fs::directory_iterator(base)) left.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. Sorting by bytes puts "-" before digits, digits
    // before letters, and uppercase before lowercase.
    std::ranges::sort(left);
    EXPECT_EQ(left, (Texts{"ana1-outra", "ana12", "ana1bg0123ABCD", "ana1bg0123abc", "ana1bg0123abcde", "ana1bgxyz",
                           "bgffffffff", "bia"}));
    EXPECT_TRUE(fs::exists(home.root() / "fora" / "manter.txt")) << "a link is removed, never followed";

    cursor_folders_prune({});
    cursor_folders_prune({"___"});
    // Eight of the eleven folders remain, as before: neither an empty list nor an id without
    // usable characters removes anything.
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 8);
    fs::remove_all(base);
    cursor_folders_prune({"ana1"});  // no folder at all
}

}  // namespace
}  // namespace kestrova::accounts
