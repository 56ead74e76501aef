/*
 * Turns a libcurl result code into a Portuguese sentence followed by curl's own words, so the user
 * gets an explanation and the technical detail is kept.
 */
#include "app/curl_failure.hpp"

#include "base/foreign_text.hpp"

namespace kestrova::app {

namespace {

// Codes that call for the same advice share a sentence. The result is a string literal, so it is
// never null and needs no freeing.
const char* meaning(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return "Nada atende nesse endereço: o servidor está desligado, a porta está errada ou a conexão foi "
                   "bloqueada.";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "O nome do servidor não foi encontrado: confira o endereço, a internet e o proxy.";
        case CURLE_OPERATION_TIMEDOUT:
            return "O servidor não respondeu a tempo.";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            return "O certificado do servidor não foi aceito, então a conexão segura não foi feita.";
        case CURLE_SSL_CONNECT_ERROR:
            return "A conexão segura (TLS) com o servidor falhou.";
        // These differ in where the transfer broke, but in each the full answer did not arrive.
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return "A conexão caiu antes de a resposta chegar inteira.";
        case CURLE_TOO_MANY_REDIRECTS:
            return "O servidor redirecionou o pedido vezes demais.";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "O endereço usa um protocolo que não é aceito aqui.";
        case CURLE_URL_MALFORMAT:
            return "O endereço é inválido.";
        // libcurl returns this when one of the program's own callbacks stops the transfer, so it
        // is not a network fault.
        case CURLE_ABORTED_BY_CALLBACK:
            return "A transferência foi interrompida.";
        default:
            return "A transferência falhou.";
    }
}

}  // namespace

std::string curl_failure_text(CURLcode code, const char* error_buffer) {
    // A null or empty buffer falls back to the code's fixed description: CURLE_OPERATION_TIMEDOUT
    // then ends with "Timeout was reached".
    return said_by(meaning(code), "curl", error_buffer && *error_buffer ? error_buffer : curl_easy_strerror(code));
}

}  // namespace kestrova::app
