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

}  // namespace kestrova
