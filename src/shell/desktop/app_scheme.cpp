/*
 * Answers WebKit's requests for the app's own scheme from the files embedded in the executable.
 * Each request goes to serve, which checks the address, finds and unpacks the asset, and replies
 * with its type and security headers. Anything outside the app's origin or not embedded ends in
 * the same "not found" error.
 */
#include "shell/desktop/app_scheme.hpp"

#include <string>

#include "shell/assets/embedded_assets.hpp"
#include "shell/desktop/app_origin.hpp"
#include "shell/desktop/webkit_compat.hpp"

namespace kestrova::shell {

namespace {

void fail(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Não encontrado.");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_app_uri(uri)) return fail(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string clean = path && *path ? path : "/";
    // Without a query or fragment, find_first_of returns npos and substr keeps the whole path.
    clean = clean.substr(0, clean.find_first_of("?#"));
    const EmbeddedAsset* asset = find_asset(clean);
    if (!asset) return fail(request);

    auto* body = new std::string(inflate_asset(*asset));
    // The GBytes owns the string from here and deletes it with its last reference, so WebKit can
    // go on reading after this function returns.
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    // WebKit takes the bare type here (a stylesheet with "; charset=..." is
    // refused); the full value goes with the other headers.
    const std::string type(asset->content_type);
    // "text/css; charset=utf-8" becomes "text/css"; a type without a semicolon is kept whole.
    webkit_uri_scheme_response_set_content_type(response, type.substr(0, type.find(';')).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", page_policy().c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // WebKit and the stream hold their own references, so these calls give up only the local ones.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
}

}  // namespace kestrova::shell
