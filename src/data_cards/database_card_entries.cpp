/*
 * Tells, card by card, where the connection settings of a database are to be found, as a JSON
 * array in the order of the given cards. Paths of generated files come from the same helpers that
 * the file writer uses, so `dir` must be the folder that was written.
 */
#include "data_cards/database_card_entries.hpp"

#include <nlohmann/json.hpp>

#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "data_cards/database_folders.hpp"
#include "data_cards/database_link_check.hpp"

namespace kestrova::data_cards {

nlohmann::json database_card_entries(const std::vector<records::DatabaseLink>& cards,
                                     const std::filesystem::path& dir) {
    using records::Engine;
    // Made an array explicitly, so that no usable card gives [] and not null.
    auto entries = nlohmann::json::array();
    for (const auto& card : cards) {
        if (card.id.empty() || !database_link_validate(card)) continue;
        switch (card.engine) {
            case Engine::postgres:
                // The explicit array keeps a single alias a list: id "7" with alias "sales" gives
                // {"id":"7","services":["sales"]}.
                entries.push_back({{"id", card.id}, {"services", nlohmann::json::array({card.alias})}});
                break;
            case Engine::mysql:
                // A native path may hold bytes that are not UTF-8, which the JSON library refuses
                // to serialize, hence the lossy conversion.
                entries.push_back(
                    {{"id", card.id},
                     {"path", nlohmann::json::array({utf8_lossy(mysql_option_file_path(dir, card.alias).native())})}});
                break;
            case Engine::sqlite:
                entries.push_back(
                    {{"id", card.id}, {"path", nlohmann::json::array({std::string(unicode_trim(card.database))})}});
                break;
            case Engine::redis:
                entries.push_back(
                    {{"id", card.id},
                     {"path", nlohmann::json::array({utf8_lossy(redis_settings_path(dir, card.alias).native())})}});
                break;
        }
    }
    return entries;
}

}  // namespace kestrova::data_cards
