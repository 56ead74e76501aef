#pragma once

// The consultant's policy's refusals that name what they stop, as the
// consultant reads them.
#include <string>

namespace kestrova::data_cards::test {

inline std::string function_refusal(const std::string& name) {
    return "Recusado pelo Kestrova: a função " + name +
           " não está entre as que o sub-agente de consulta pode chamar; só passam funções conhecidas por apenas ler "
           "(agregação, texto, datas, números, JSON, arrays, conversões e as de leitura do catálogo).";
}

inline std::string redis_command_refusal(const std::string& name) {
    return "Recusado pelo Kestrova: o comando " + name +
           " do Redis não está entre os de leitura que o sub-agente de consulta pode rodar (scripts como EVAL_RO e "
           "FCALL_RO, comandos que bloqueiam e os que escrevem ou mexem no servidor ficam de fora).";
}

inline const std::string kSqliteRefusal =
    "Recusado pelo Kestrova: o SQLite só é lido pelo leitor do Kestrova (kestrova-sqlite-read), pelo caminho completo "
    "que as instruções dão, com o arquivo de um card deste sub-agente e SQL que só lê; o sqlite3 não roda aqui.";

}  // namespace kestrova::data_cards::test
