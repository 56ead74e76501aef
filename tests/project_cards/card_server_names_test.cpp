/*
 * Checks how card labels become server names. A label is reduced to a lower-case handle of ASCII
 * letters, digits and dashes, cut at 24 characters, with a given fallback when nothing is left.
 * The list function puts a prefix before each handle and numbers repeats in order, so the names of
 * one list stay distinct.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project_cards/card_server_names.hpp"

namespace kestrova::project_cards {
namespace {

TEST(CardServerNames, HandlesOfLabels) {
    struct Case {
        const char* label;
        const char* handle;
    };
    const std::vector<Case> cases{
        {"Minha API", "minha-api"},
        {"  API_de   Vendas!! ", "api-de-vendas"},
        {"Ação São Paulo", "a-o-s-o-paulo"},  // non-ASCII letters are separators
        {"---x---", "x"},
        {"", "log"},
        {"!!! ", "log"},
        {"ÁÉÍ", "log"},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx"},
        // Cut after the ends are trimmed, so a cut may end on "-".
        {"abcdefghijklmnopqrstuvw xyz", "abcdefghijklmnopqrstuvw-"},
        {"Log1 2", "log1-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(card_server_handle(c.label, "log"), c.handle) << c.label;
}

TEST(CardServerNames, RepeatsAreNumberedInCardOrder) {
    struct Case {
        std::vector<std::string> labels;
        std::vector<std::string> names;
    };
    // In the last row "x 2" has already taken x-2, so the second "x" moves on to x-3. In the row
    // before, "x 2" comes too late and gets a number after its own handle.
    const std::vector<Case> cases{
        {{}, {}},
        {{"Vendas", "vendas", "VENDAS"}, {"kestrova-log-vendas", "kestrova-log-vendas-2", "kestrova-log-vendas-3"}},
        {{"", "!!"}, {"kestrova-log-log", "kestrova-log-log-2"}},
        {{"a", "b", "a"}, {"kestrova-log-a", "kestrova-log-b", "kestrova-log-a-2"}},
        // A card whose own handle is a numbered name never shares it.
        {{"x", "x", "x 2"}, {"kestrova-log-x", "kestrova-log-x-2", "kestrova-log-x-2-2"}},
        {{"x 2", "x", "x"}, {"kestrova-log-x-2", "kestrova-log-x", "kestrova-log-x-3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(card_server_names("kestrova-log-", c.labels, "log"), c.names);
}

}  // namespace
}  // namespace kestrova::project_cards
