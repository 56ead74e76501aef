#pragma once

#include <optional>
#include <string>

// Files the user picked in the desktop window's own chooser, kept for a feature.
namespace kestrova::wiring {

// An executable picked with "Outro executável…": kept, so ide_list answers it
// and ide_open accepts it. Nothing on success, else the sentence for the page.
std::optional<std::string> chosen_ide_keep(const std::string& path);

}  // namespace kestrova::wiring
