/*
 * Checks how a Docker card's record turns into docker arguments, push targets, a readable status
 * and the text an agent is given. The functions are called on plain records, strings and a
 * temporary folder, and no docker process is started. Whether a compose file lies in that folder
 * steers much of it: with one the card works through compose, without one it works on its single
 * image. The tests therefore create or remove that file before they call. Several functions return
 * either a result or a sentence for the user, and the tests compare both forms.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "project_cards/docker_project.hpp"
#include "project_cards/docker_prompt.hpp"
#include "project_cards/docker_push_plan.hpp"
#include "project_cards/docker_status.hpp"
#include "tests/platform/temp_home.hpp"

// The Docker card's project model, argument lists, status reading, names
// and prompt: no engine needed.
namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

class DockerProject : public ::testing::Test {
protected:
    // The folder path is padded with spaces, so each test that starts from this card also depends
    // on the path being trimmed. The image is left empty, and a test that wants an image card sets
    // it.
    records::DockerLink card(const std::string& id = "d1") {
        records::DockerLink link;
        link.id = id;
        link.name = "API";
        link.cwd = " " + home_.root().string() + " ";
        return link;
    }
    // Creates the file or overwrites it. The tests here use it to make a compose file present; the
    // content is a minimal one.
    void touch(const std::string& name) { std::ofstream(home_.root() / name) << "services: {}\n"; }
    std::string root() const { return home_.root().string(); }
    TempHome home_;
};

TEST_F(DockerProject, ComposeFileChoice) {
    auto link = card();
    EXPECT_FALSE(docker_compose_file(link));
    touch("docker-compose.yml");
    touch("compose.yml");
    // Both names exist at this point, and compose.yml wins over docker-compose.yml.
    EXPECT_EQ(docker_compose_file(link), home_.root() / "compose.yml");
    link.compose = "outro.yml";
    // A file named on the card is used as given. When it is missing there is no fallback, though
    // compose.yml is still in the folder.
    EXPECT_FALSE(docker_compose_file(link));
    link.cwd = root() + "/nada";
    link.compose = "";
    EXPECT_FALSE(docker_card_folder(link));
    EXPECT_FALSE(docker_compose_file(link));
}

TEST_F(DockerProject, ArgumentLists) {
    auto image = card();
    // One card serves all the cases. While compose.yaml exists the image name plays no part in the
    // arguments; without it, the trimmed name does.
    image.image = " app:1 ";
    const std::string f = root() + "/compose.yaml";
    const struct {
        bool compose;
        DockerAction action;
        std::string service;
        std::variant<Args, std::string> expected;
    } cases[] = {
        {true, DockerAction::logs, " web ",
         Args{"compose", "--ansi", "never", "-f", f, "logs", "--no-color", "--tail", "200", "web"}},
        {true, DockerAction::status, "web",
         Args{"compose", "--ansi", "never", "-f", f, "ps", "--all", "--format", "json"}},
        {true, DockerAction::down, "web", Args{"compose", "--ansi", "never", "-f", f, "down"}},
        {true, DockerAction::up, "", Args{"compose", "--ansi", "never", "-f", f, "up", "-d"}},
        {true, DockerAction::build, "web.1_a-b",
         Args{"compose", "--ansi", "never", "-f", f, "--progress", "plain", "build", "web.1_a-b"}},
        {true, DockerAction::stop, "-web", std::string("Nome de serviço inválido.")},
        {true, DockerAction::stop, "web app", std::string("Nome de serviço inválido.")},
        {true, DockerAction::stop, std::string(129, 'a'), std::string("Nome de serviço inválido.")},
        {false, DockerAction::status, "", Args{"image", "ls", "app:1", "--format", "{{json .}}"}},
        {false, DockerAction::build, "x", Args{"build", "--progress", "plain", "-t", "app:1", "."}},
        {false, DockerAction::up, "", std::string("Sem arquivo compose, este card só faz build e push da imagem.")},
        {false, DockerAction::up, "-x", std::string("Nome de serviço inválido.")},
    };
    for (const auto& c : cases) {
        // Each case sets its own state, so the rows can be put in another order. fs::remove on a
        // file that is already gone returns false and does not throw.
        if (c.compose)
            touch("compose.yaml");
        else
            fs::remove(home_.root() / "compose.yaml");
        // 200 is the number of log lines and shows up just after --tail. The other actions get the
        // same value and do not use it.
        EXPECT_EQ(docker_compose_args(image, c.action, c.service, 200), (DockerArgs(c.expected))) << c.service;
    }
    // Relies on the last case above having removed compose.yaml. With neither a compose file nor
    // an image there is nothing to work on, and the sentence asks for one of the two.
    image.image = "";
    EXPECT_EQ(docker_compose_args(image, DockerAction::status, "", 1),
              DockerArgs(std::string("Escolha um arquivo compose na pasta ou informe o nome da imagem.")));
    image.image = "-app";
    EXPECT_EQ(docker_compose_args(image, DockerAction::status, "", 1),
              DockerArgs(std::string("Nome de imagem inválido.")));
}

TEST_F(DockerProject, NamesRegistriesAndActions) {
    // The part before the first slash is taken as a registry when it holds a dot or a colon or is
    // exactly "localhost". "org/app" has none of these, so it goes to docker.io, and so does
    // "LOCALHOST/app", because the comparison keeps case.
    const std::pair<const char*, const char*> registries[] = {{"registry.example.com/team/app", "registry.example.com"},
                                                              {"localhost:5000/app", "localhost:5000"},
                                                              {"localhost/app", "localhost"},
                                                              {"org/app", "docker.io"},
                                                              {"app", "docker.io"},
                                                              {"LOCALHOST/app", "docker.io"}};
    for (const auto& [image, registry] : registries) EXPECT_EQ(docker_image_registry(image), registry) << image;
    EXPECT_EQ(docker_action_from_name("push"), DockerAction::push);
    EXPECT_FALSE(docker_action_from_name("Push"));
    EXPECT_EQ(docker_action_verb(DockerAction::stop), "parar");
    // This tests the shape and the length, not whether the image exists: a bare "@sha256" with no
    // digest passes, while 256 characters are too many.
    EXPECT_TRUE(docker_image_name_valid("localhost:5000/a/b:1@sha256"));
    EXPECT_FALSE(docker_image_name_valid(std::string(256, 'a')));

    // Equal names are not merged: two entries in, two targets out. A single bad name turns the
    // whole result into a refusal.
    auto plan = docker_push_targets_from_images({"app", "app"});
    EXPECT_EQ(std::get<0>(plan).size(), 2u);
    EXPECT_EQ(std::get<1>(docker_push_targets_from_images({"-app"})), "Nome de imagem inválido.");
    auto image = card();
    image.image = "app:1";
    // There is no compose file in this test's folder, so the target comes from the card's own
    // image, along with the registry worked out from its name.
    EXPECT_EQ(std::get<0>(docker_push_targets(image, "")),
              (std::vector<records::DockerPushTarget>{{"app:1", "docker.io"}}));
    image.image = "";
    EXPECT_EQ(std::get<1>(docker_push_targets(image, "")), "Imagem com nome inválido no compose: ");
    EXPECT_EQ(docker_push_target_lines({{"a", "docker.io"}, {"localhost:5/b", "localhost:5"}}),
              "a → docker.io\nlocalhost:5/b → localhost:5");
}

TEST_F(DockerProject, StatusRows) {
    // Rows are accepted as one JSON array or as one object per line. In the second form a carriage
    // return at the end does no harm, and a line that is not JSON, such as the warning, is passed
    // over. A row is named by Service, then by Name, then by "?". An empty Status leaves out the
    // parentheses.
    const std::string array =
        R"([{"Service":"web","State":"running","Status":"Up 2 minutes","Ports":"0.0.0.0:80->80/tcp"},
                                  {"Name":"shop-db-1","State":"exited","Status":"","Ports":"5432/tcp"}])";
    const std::string lines =
        "{\"Service\":\"web\",\"State\":\"running\",\"Status\":\"Up 2 minutes\",\"Ports\":\"0.0.0.0:80->80/tcp\"}\r\n"
        "WARN[0000] a warning\n"
        "{\"State\":\"exited\",\"Status\":\"\",\"Ports\":\"5432/tcp\"}\n";
    touch("compose.yaml");
    EXPECT_EQ(docker_status_summary(card(), array),
              "- web: running (Up 2 minutes) · 0.0.0.0:80->80/tcp\n- shop-db-1: exited · 5432/tcp");
    EXPECT_EQ(docker_status_summary(card(), lines),
              "- web: running (Up 2 minutes) · 0.0.0.0:80->80/tcp\n- ?: exited · 5432/tcp");
    const auto services = docker_service_rows(array);
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[1].name, "shop-db-1");
    EXPECT_EQ(docker_status_summary(card(), ""),
              "Nenhum container deste compose existe ainda. Suba os serviços para criá-los.");
    // Without the compose file the same function reads its input as image rows. Empty output then
    // means that the image has not been built, not that there are no containers.
    fs::remove(home_.root() / "compose.yaml");
    auto image = card();
    image.image = " app:1 ";
    EXPECT_EQ(docker_status_summary(image, ""), "A imagem app:1 ainda não existe nesta máquina. Faça o build.");
    // Repository and Tag are joined again, "app" and "1" giving app:1.
    EXPECT_EQ(
        docker_status_summary(image, R"({"Repository":"app","Tag":"1","Size":"3B","CreatedSince":"2 minutes ago"})"),
        "- app:1 · 3B · criada 2 minutes ago");
}

TEST_F(DockerProject, ServerNamesAndPrompt) {
    auto a = card("a");
    auto b = card("b");
    b.name = "api";
    // Dropped from the names because of the dot in its id, though its folder exists. The next card
    // is dropped for the opposite reason: its id is fine and its folder is missing.
    auto dotted = card("c.1");
    auto gone = card("g");
    gone.cwd = root() + "/nada";
    auto blank = card("e");
    blank.name = " ";
    auto symbols = card("f");
    symbols.name = "!!";
    auto long_name = card("h");
    long_name.name = "Banco de Dados (produção)";
    auto image = card("i");
    image.name = std::string(30, 'z');
    image.image = "app:1";
    image.write = true;
    image.description = " o site ";
    std::vector<std::string> names;
    for (const auto& [name, link] : docker_card_server_names({a, b, dotted, gone, blank, symbols, long_name, image}))
        names.push_back(name);
    // "API" and "api" both come to "api", so the second gets "-2". A blank name gives "docker" and
    // one with symbols alone gives "card". In "Banco de Dados (produção)" the letters "çã" become
    // one hyphen and the closing bracket leaves none at the end. The 30 letters z are cut to 24.
    EXPECT_EQ(names, (std::vector<std::string>{"kestrova-docker-api", "kestrova-docker-api-2", "kestrova-docker-docker",
                                               "kestrova-docker-card", "kestrova-docker-banco-de-dados-produ-o",
                                               "kestrova-docker-" + std::string(24, 'z')}));
    const std::string block = docker_prompt({image});
    EXPECT_TRUE(block.starts_with("DOCKER (ligado pelo Kestrova)\nUse as ferramentas do servidor de cada card,"));
    // The start and the end are compared, so the instructions between them can be reworded without
    // touching this test. The line ends with the card's trimmed description, and write = true is
    // what brings in "controle liberado".
    EXPECT_TRUE(block.ends_with("\n- " + std::string(30, 'z') + ": imagem app:1 a partir de " + root() +
                                " (controle liberado, servidor kestrova-docker-" + std::string(24, 'z') + ") — o site"))
        << block;
}

}  // namespace
}  // namespace kestrova::project_cards
