#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What a browser card's launch is made of: the card id rule, the program,
// the profile folder, the start page and the command line.
namespace kestrova::data_cards {

inline constexpr const char* kBrowserInvalidCard = "Card de navegador inválido.";

// 1 to 80 bytes of ASCII letters, digits, '-' and '_'.
bool browser_card_id_valid(std::string_view id);

// The places Chromium, Chrome and Edge are installed to, in the order tried.
const std::vector<std::filesystem::path>& browser_program_candidates();
// The first candidate that is an existing regular file.
std::optional<std::filesystem::path> browser_executable_find(
    const std::vector<std::filesystem::path>& candidates = browser_program_candidates());

// <local data folder>/browser/profiles/<id>; throws platform::DataFolderError.
std::filesystem::path browser_profile_dir(const std::string& id);

// <local data folder>/browser/output, where the cards' tool servers save
// screenshots; throws platform::DataFolderError.
std::filesystem::path browser_output_dir();

// The address the browser opens first, or the message that rejects the text.
struct StartPageError {
    std::string message;
};
std::variant<std::string, StartPageError> browser_start_page(std::string_view typed);

// The browser's arguments after the program: DevTools on the pipe of
// descriptors 3 and 4, headless, the card's profile, then the page.
std::vector<std::string> browser_arguments(const std::filesystem::path& profile, const std::string& page, bool as_root);

}  // namespace kestrova::data_cards
