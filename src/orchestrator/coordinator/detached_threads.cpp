/*
 * Builds the Portuguese refusal for a thread that could not start, with the system's own error
 * text in parentheses.
 */
#include "orchestrator/coordinator/detached_threads.hpp"

namespace kestrova::orchestrator {

std::string thread_start_refusal(const std::system_error& failure) {
    return std::string("O sistema não deixou o Kestrova iniciar mais uma tarefa agora (") + failure.what() +
           "). Encerre terminais ou sessões que não estiver usando e tente novamente.";
}

}  // namespace kestrova::orchestrator
