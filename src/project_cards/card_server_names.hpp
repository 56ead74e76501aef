#pragma once

#include <map>
#include <string>

// The tool-server names of the log and Docker cards: a fixed prefix and a
// slug of the card's name, a repeated name counted.
namespace kestrova::project_cards {

// Lower-cased ASCII letters and digits, every other run one "-", at most 24
// characters; `fallback` when nothing is left.
std::string card_server_slug(const std::string& name, const std::string& fallback);

// The names of one list of cards: the k-th use of a name gets "-k".
class CardServerNames {
public:
    std::string next(const std::string& name);

private:
    std::map<std::string, int> seen_;
};

}  // namespace kestrova::project_cards
