/*
 * Translates a Docker card and an action into the docker argument list to run, and validates the
 * names that go into it. The card's folder is settled first, then a compose file in it; with one,
 * the actions become compose commands, and without one the card's image name allows just a status
 * and a build. Problems are returned as an empty optional or a refusal sentence.
 */
#include "project_cards/docker_project.hpp"

#include <array>
#include <system_error>

#include "base/unicode_trim.hpp"

namespace kestrova::project_cards {

namespace {

namespace fs = std::filesystem;

struct ActionInfo {
    DockerAction action;
    std::string_view name;
    std::string_view verb;
};

// Rows must follow the numeric order of DockerAction, because docker_action_verb uses the value as
// an index; a row out of place would give another action's verb.
constexpr std::array<ActionInfo, 8> kActions{{
    {DockerAction::status, "status", "ver o status"},
    {DockerAction::logs, "logs", "ler os logs"},
    {DockerAction::up, "up", "subir"},
    {DockerAction::stop, "stop", "parar"},
    {DockerAction::restart, "restart", "reiniciar"},
    {DockerAction::build, "build", "fazer o build"},
    {DockerAction::push, "push", "enviar a imagem para o registry"},
    {DockerAction::down, "down", "derrubar"},
}};

// Tried in this order, so compose.yaml wins over a docker-compose.yml beside it.
constexpr std::array<std::string_view, 4> kComposeNames{"compose.yaml", "compose.yml", "docker-compose.yml",
                                                        "docker-compose.yaml"};

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool name_valid(std::string_view name, std::size_t max, std::string_view extra) {
    // A leading dash is refused because docker would read the name as an option: "web-1" passes as
    // a service, "-f" does not.
    if (name.empty() || name.size() > max || name.front() == '-') return false;
    for (const char c : name)
        if (!ascii_alnum(c) && extra.find(c) == std::string_view::npos) return false;
    return true;
}

// With the error_code overload a missing or unreadable path gives false instead of an exception.
// Links are followed, so a link to a regular file counts.
bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

// The match is exact, case included: "up" is found, "Up" is not.
std::optional<DockerAction> docker_action_from_name(std::string_view name) {
    for (const auto& info : kActions)
        if (info.name == name) return info.action;
    return std::nullopt;
}

std::string_view docker_action_verb(DockerAction action) { return kActions[static_cast<std::size_t>(action)].verb; }

std::optional<fs::path> docker_card_folder(const records::DockerLink& card) {
    const std::string_view cwd = unicode_trim(card.cwd);
    // System calls end a path at its first NUL, so one inside the text would name a different
    // folder than the one written.
    if (cwd.empty() || cwd.find('\0') != std::string_view::npos) return std::nullopt;
    std::error_code error;
    if (!fs::is_directory(fs::path(cwd), error)) return std::nullopt;
    return fs::path(cwd);
}

std::optional<fs::path> docker_compose_file(const records::DockerLink& card) {
    const auto folder = docker_card_folder(card);
    if (!folder) return std::nullopt;
    const std::string_view compose = unicode_trim(card.compose);
    if (!compose.empty()) {
        if (compose.find('\0') != std::string_view::npos) return std::nullopt;
        // An absolute compose path replaces the folder in this join; a relative one is taken from
        // it.
        const fs::path file = *folder / fs::path(compose);
        // A compose file named by the card but missing gives nothing, without falling back to the
        // usual names, so a different project is not run by mistake.
        return is_file(file) ? std::optional(file) : std::nullopt;
    }
    for (const auto name : kComposeNames)
        if (is_file(*folder / name)) return *folder / name;
    return std::nullopt;
}

std::string docker_card_label(const records::DockerLink& card) {
    const std::string_view name = unicode_trim(card.name);
    return name.empty() ? "Docker" : std::string(name);
}

bool docker_service_name_valid(std::string_view service) { return name_valid(service, 128, "._-"); }

// Besides plain names this admits registry ports, tags and digests, as in
// "localhost:5000/app:1.2".
bool docker_image_name_valid(std::string_view image) { return name_valid(image, 255, "-./:_@"); }

DockerArgs docker_compose_args(const records::DockerLink& card, DockerAction action, std::string_view service_text,
                               std::uint64_t lines) {
    const std::string service(unicode_trim(service_text));
    // An empty service is allowed and leaves the choice to compose, which then acts on the whole
    // project.
    if (!service.empty() && !docker_service_name_valid(service)) return std::string("Nome de serviço inválido.");
    if (const auto compose = docker_compose_file(card)) {
        // These options belong to compose itself, so they stand before the subcommand.
        std::vector<std::string> args{"compose", "--ansi", "never", "-f", compose->string()};
        bool with_service = true;
        switch (action) {
            case DockerAction::status:
                args.insert(args.end(), {"ps", "--all", "--format", "json"});
                // Status and down always cover the whole project, even when a service is given.
                with_service = false;
                break;
            case DockerAction::logs:
                args.insert(args.end(), {"logs", "--no-color", "--tail", std::to_string(lines)});
                break;
            case DockerAction::up:
                args.insert(args.end(), {"up", "-d"});
                break;
            case DockerAction::stop:
                args.emplace_back("stop");
                break;
            case DockerAction::restart:
                args.emplace_back("restart");
                break;
            case DockerAction::build:
                // "--progress" is an option of compose here, so it precedes "build". Its value
                // must come right after it: docker_exec removes the two together when the help of
                // the command before them lacks the flag.
                args.insert(args.end(), {"--progress", "plain", "build"});
                break;
            case DockerAction::down:
                args.emplace_back("down");
                with_service = false;
                break;
            case DockerAction::push:
                return std::string("Ação desconhecida.");  // pushes follow their plan
        }
        if (with_service && !service.empty()) args.push_back(service);
        return args;
    }
    const std::string image(unicode_trim(card.image));
    if (image.empty()) return std::string("Escolha um arquivo compose na pasta ou informe o nome da imagem.");
    if (!docker_image_name_valid(image)) return std::string("Nome de imagem inválido.");
    // "json" as the format word is printed literally by docker 20.10; the template works on every client.
    if (action == DockerAction::status) return std::vector<std::string>{"image", "ls", image, "--format", "{{json .}}"};
    // In plain docker the flag belongs to "build" and follows it, so docker_exec asks for that
    // command's help. The final "." makes the card's folder, where the run starts, the build
    // context.
    if (action == DockerAction::build)
        return std::vector<std::string>{"build", "--progress", "plain", "-t", image, "."};
    return std::string("Sem arquivo compose, este card só faz build e push da imagem.");
}

std::string docker_image_registry(std::string_view image) {
    const auto slash = image.find('/');
    if (slash != std::string_view::npos) {
        const std::string_view first = image.substr(0, slash);
        // The first component is a host only if it has a dot or a colon or is "localhost":
        // "localhost:5000/app" gives "localhost:5000", while "team/app" gives the default. In
        // "app:1.2" the colon marks a tag, and without a slash it is not examined.
        if (first.find('.') != std::string_view::npos || first.find(':') != std::string_view::npos ||
            first == "localhost")
            return std::string(first);
    }
    return std::string(kDefaultRegistry);
}

}  // namespace kestrova::project_cards
