#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/record/field.hpp"

// A card secret a page's save holds blank where the program had given the
// page a value: the user's clear of that value.
namespace kestrova::records {

struct CardSecretClear {
    std::string workspace;
    std::string list;  // "apis" or "databases"
    std::string card;
    // The slot in the card, named as the program names it when it gives one.
    std::string pointer;
    // The time of the value the page was given there, and when the user cleared it.
    std::uint64_t given = 0;
    std::uint64_t at = 0;
};

template <>
struct RecordInfo<CardSecretClear> {
    static constexpr std::string_view name = "CardSecretClear";
    static constexpr auto fields =
        std::make_tuple(required("workspace", &CardSecretClear::workspace), required("list", &CardSecretClear::list),
                        required("card", &CardSecretClear::card), required("pointer", &CardSecretClear::pointer),
                        required("given", &CardSecretClear::given), required("at", &CardSecretClear::at));
};

}  // namespace kestrova::records
