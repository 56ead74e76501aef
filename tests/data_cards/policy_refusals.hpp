/*
 * Builds the Portuguese refusal texts by placing the name of a function, command or reading step
 * into fixed sentences. The functions check nothing and insert their arguments as given, so the
 * caller picks the message that fits and the spelling to be read back.
 */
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

// A Redis count past a step of a scan, a sample with repeats or past 1,000,
// a command that combines whole keys, an XREAD that could block or bring a
// whole stream.
inline std::string redis_scan_refusal(const std::string& command) {
    // Only the exact uppercase "SCAN" adds TYPE to the options listed; "HSCAN", for one, gets
    // MATCH and COUNT alone.
    return "Recusado pelo Kestrova: o " + command +
           " do sub-agente de consulta leva COUNT de 1 a 1000 (o Redis não interrompe um comando no meio) e só as "
           "opções MATCH e COUNT" +
           (command == "SCAN" ? " e TYPE" : "") + "; repita o " + command + " com o cursor que ele devolve.";
}

// Pass just the scan's name, such as SSCAN for SRANDMEMBER: the key placeholder, cursor 0 and
// COUNT 1000 are added here.
inline std::string redis_sample_refusal(const std::string& command, const std::string& scan) {
    return "Recusado pelo Kestrova: " + command +
           " sorteia de 0 a 100 elementos para o sub-agente de consulta, sem contagem negativa (o Redis não "
           "interrompe um comando no meio); para ler mais, use " +
           scan + " <chave> 0 COUNT 1000 e siga o cursor que ele devolve.";
}

// The step lands in the middle of a sentence, so it should be a phrase without a final full stop.
inline std::string redis_across_keys_refusal(const std::string& command, const std::string& step) {
    return "Recusado pelo Kestrova: " + command +
           " combina chaves inteiras de uma vez, e o Redis não interrompe um comando no meio; leia cada chave em "
           "partes com " +
           step + " e compare as partes.";
}

// A constant, as nothing in the sentence varies; inline makes it one object shared by the files
// that include this header.
inline const std::string kRedisXreadRefusal =
    "Recusado pelo Kestrova: o sub-agente de consulta roda XREAD sem BLOCK e com COUNT de 1 a 1000 antes de STREAMS, "
    "como em XREAD COUNT 100 STREAMS <chave> 0.";

inline const std::string kSqliteRefusal =
    "Recusado pelo Kestrova: o SQLite só é lido pelo leitor do Kestrova (kestrova-sqlite-read), pelo caminho completo "
    "que as instruções dão, com o arquivo de um card deste sub-agente e SQL que só lê; o sqlite3 não roda aqui.";

}  // namespace kestrova::data_cards::test
