/*
 * Turns the command line into LaunchOptions in one pass, and holds the help text. Options are read
 * left to right, and the first bad one ends the parse with a message in `error`. The rule that
 * ties --port to --serve is checked only after the loop, so the two may come in either order.
 */
#include "shell/common/launch_options.hpp"

#include <charconv>

namespace kestrova::shell {

namespace {

constexpr std::string_view kHelp = R"(Uso: kestrova [--serve [--port N]]
       kestrova --help | --version

O Kestrova reúne em uma tela, por projeto, os agentes de programação com IA,
terminais e os cards que lhes dão contexto e ferramentas.

Sem opções, abre a janela do programa. Se um Kestrova já roda, passa a vez a
ele (que traz a janela para a frente) e termina.

Opções:
  --serve      serve a interface em 127.0.0.1 em vez de abrir a janela e
               escreve na saída padrão o endereço dela, com o token de acesso
  --port N     a porta do modo --serve; sem ela, ou com 0, volta à porta e ao
               token da execução anterior (ou o sistema escolhe uma)
  -h, --help   mostra esta ajuda e termina
  --version    mostra a versão e termina

Pastas de dados (só o seu usuário pode abri-las):
  $XDG_DATA_HOME/com.kestrova.workspace
               workspaces, quadros e provedores de IA
  $XDG_DATA_HOME/Kestrova
               o que os agentes e as ferramentas recebem, e os segredos
               guardados sem um chaveiro ("Kestrova Dev" com KESTROVA_PROFILE=dev)
  Sem XDG_DATA_HOME, elas ficam em ~/.local/share.

Saída: 0 quando termina bem, 2 quando a linha de comando está errada,
101 quando não conseguiu iniciar (a mensagem diz por quê).

Mais em: man kestrova
)";

}  // namespace

std::optional<LaunchOptions> parse_launch_options(std::span<char* const> args, std::string& error) {
    LaunchOptions options;
    bool port_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // A fresh object drops whatever was read before it. An unknown argument placed ahead
            // of --help has already been refused.
            return LaunchOptions{.ask = LaunchOptions::Ask::help};
        } else if (arg == "--version") {
            return LaunchOptions{.ask = LaunchOptions::Ask::version};
        } else if (arg == "--serve") {
            options.serve = true;
        } else if (arg == "--port" && i + 1 < args.size()) {
            // Steps over the value so that the loop does not read it as an option. A --port with
            // nothing after it fails the branch's test and is refused as unknown.
            const std::string_view value = args[++i];
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.port);
            // The whole value must be a number that fits 16 bits: "80x" stops before its end, and
            // "70000" is out of range.
            if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
                error = "Porta inválida: " + std::string(value);
                return std::nullopt;
            }
            port_given = true;
        } else {
            error = "Argumento desconhecido: " + std::string(arg);
            return std::nullopt;
        }
    }
    if (port_given && !options.serve) {
        error = "--port só vale com --serve.";
        return std::nullopt;
    }
    return options;
}

std::string_view launch_help() { return kHelp; }

}  // namespace kestrova::shell
