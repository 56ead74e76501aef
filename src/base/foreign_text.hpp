#pragma once

#include <string>
#include <string_view>

// What another program or a library said about a failure, in its own words
// (English, mostly), reaches the user only after a Portuguese sentence of
// ours that says what happened.
namespace kestrova {

// "<sentence> Mensagem do <who>: <text>"; the sentence alone when `text` is blank.
std::string said_by(std::string_view sentence, std::string_view who, std::string_view text);

// Whether `text` tells of a connection that could not be made or was lost,
// as curl, Node and the agent tools word it.
bool says_no_connection(std::string_view text);

// Whether `text` is already Portuguese, so that it needs no sentence of ours
// before it: it holds a letter with an accent Portuguese writes and English
// does not (á â ã à ç é ê í ó ô õ ú, in either case). A short Portuguese text
// without one is taken for English and only gets our sentence before it.
bool reads_portuguese(std::string_view text);

// `detail` as it goes inside the parentheses of a message that ends with its
// own full stop: "… ({detail})." never ends in ".).".
std::string_view without_full_stop(std::string_view detail);

}  // namespace kestrova
