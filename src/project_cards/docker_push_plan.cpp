/*
 * Works out which images a push sends and to which registry. docker_push_targets takes its
 * candidates from compose_candidates, which has docker print the resolved compose configuration as
 * JSON, or from the card's image when there is no compose file; each candidate is then checked by
 * name and paired with its registry. A refusal, a Portuguese sentence, travels as the string side
 * of the variant at each stage. No image is sent here.
 */
#include "project_cards/docker_push_plan.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "base/unicode_trim.hpp"
#include "project_cards/docker_exec.hpp"
#include "project_cards/docker_project.hpp"

namespace kestrova::project_cards {

namespace {

using nlohmann::json;

// The compose project's built services' images, or the refusal.
std::variant<std::vector<std::string>, std::string> compose_candidates(const records::DockerLink& card,
                                                                       const std::string& compose,
                                                                       const std::string& service) {
    const auto run = docker_exec(card, {"compose", "--ansi", "never", "-f", compose, "config", "--format", "json"},
                                 std::chrono::seconds(30));
    if (!run.ok) return "Não foi possível ler o compose.\n" + run.text;
    // Output ahead of the first brace, such as a warning line, is skipped. Parsing then runs to
    // the end of the output, so other text after the object makes it fail and gives the refusal
    // below.
    const auto brace = run.stdout_text.find('{');
    if (brace == std::string::npos) return std::string("O compose não devolveu a configuração.");
    json config;
    try {
        config = json::parse(run.stdout_text.begin() + static_cast<std::ptrdiff_t>(brace), run.stdout_text.end());
    } catch (const json::parse_error& e) {
        return "Configuração do compose ilegível: " + std::string(e.what());
    }
    const std::string project = config.is_object() && config.contains("name") && config["name"].is_string()
                                    ? config["name"].get<std::string>()
                                    : "";
    std::vector<std::string> candidates;
    const json* services = config.is_object() && config.contains("services") ? &config["services"] : nullptr;
    if (services && services->is_object()) {
        // Told apart from the no-build case below, so that a misspelt service isn't reported as
        // one without a build.
        if (!service.empty() && !services->contains(service)) return "O compose não tem o serviço " + service + ".";
        // nlohmann keeps object keys in byte order.
        for (const auto& [name, definition] : services->items()) {
            if (!service.empty() && name != service) continue;
            if (!definition.is_object() || !definition.contains("build") || definition["build"].is_null()) continue;
            const auto image = definition.find("image");
            // A service without an image name gets the one compose gives to what it builds,
            // project and service joined by a dash: project loja and service api make loja-api.
            candidates.push_back(image != definition.end() && image->is_string() ? image->get<std::string>()
                                                                                 : project + "-" + name);
        }
    }
    if (candidates.empty())
        return service.empty()
                   ? std::string("Nenhum serviço deste compose tem build: não há imagem própria para enviar.")
                   : "O serviço " + service + " não tem build: a imagem dele não é deste projeto.";
    return candidates;
}

}  // namespace

DockerPushPlan docker_push_targets(const records::DockerLink& card, const std::string& service_text) {
    const std::string service(unicode_trim(service_text));
    if (!service.empty() && !docker_service_name_valid(service)) return std::string("Nome de serviço inválido.");
    std::vector<std::string> candidates;
    if (const auto compose = docker_compose_file(card)) {
        auto found = compose_candidates(card, compose->string(), service);
        if (auto* refusal = std::get_if<std::string>(&found)) return *refusal;
        candidates = std::get<std::vector<std::string>>(std::move(found));
    } else {
        candidates = {std::string(unicode_trim(card.image))};
    }
    std::vector<records::DockerPushTarget> plan;
    for (const auto& candidate : candidates) {
        // One invalid name refuses the whole plan, rather than leaving a part of the images to be
        // sent.
        if (!docker_image_name_valid(candidate)) return "Imagem com nome inválido no compose: " + candidate;
        // Two services may name the same image; it is planned once, at the place of its first
        // mention.
        if (std::any_of(plan.begin(), plan.end(), [&](const auto& target) { return target.image == candidate; }))
            continue;
        plan.push_back({candidate, docker_image_registry(candidate)});
    }
    return plan;
}

// Takes the names as they come, neither trimmed nor merged, in the given order; the first invalid
// one refuses the whole list.
DockerPushPlan docker_push_targets_from_images(const std::vector<std::string>& images) {
    std::vector<records::DockerPushTarget> plan;
    for (const auto& image : images) {
        if (!docker_image_name_valid(image)) return std::string("Nome de imagem inválido.");
        plan.push_back({image, docker_image_registry(image)});
    }
    return plan;
}

std::string docker_push_target_lines(const std::vector<records::DockerPushTarget>& targets) {
    std::string out;
    for (const auto& target : targets) out += (out.empty() ? "" : "\n") + target.image + " → " + target.registry;
    return out;
}

}  // namespace kestrova::project_cards
