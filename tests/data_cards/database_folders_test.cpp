#include "data_cards/database_folders.hpp"

#include <gtest/gtest.h>

#include "tests/platform/temp_home.hpp"

namespace kestrova::data_cards {
namespace {

// An instance id names a folder only through its ASCII letters, digits and
// "-", so no id can leave the "pg" folder.
TEST(DatabaseFolders, TheInstanceIdIsReducedToASafeName) {
    TempHome home;
    const auto pg = home.data() / "Kestrova" / "pg";
    const std::pair<const char*, const char*> cases[] = {
        {"inst-1", "inst-1"},
        {"../../etc", "etc"},
        {"a_b.c/d é", "abcd"},
    };
    for (const auto& [id, folder] : cases) EXPECT_EQ(database_card_dir(id), pg / folder) << id;
}

}  // namespace
}  // namespace kestrova::data_cards
