#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "../platform/temp_home.hpp"
#include "shell/serve/serve_address.hpp"

namespace kestrova::shell {
namespace {

constexpr const char* kFile = "com.kestrova.workspace.serve";

// A restart serves on the address the run before it kept, so an open page
// connects again; an address others could have read or written is no secret
// and is not taken.
TEST(ServeAddress, TheNextRunTakesTheAddressThisOneKeptOnlyFromAFileOfItsOwn) {
    TempHome home;
    EXPECT_FALSE(serve_address_read());
    serve_address_keep({4242, "0123456789abcdef"});
    const auto kept = serve_address_read();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->port, 4242);
    EXPECT_EQ(kept->token, "0123456789abcdef");
    EXPECT_EQ(std::filesystem::status(home.runtime() / kFile).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    ::chmod((home.runtime() / kFile).c_str(), 0644);
    EXPECT_FALSE(serve_address_read());
    std::ofstream(home.runtime() / kFile) << "0 zz";
    ::chmod((home.runtime() / kFile).c_str(), 0600);
    EXPECT_FALSE(serve_address_read());
}

}  // namespace
}  // namespace kestrova::shell
