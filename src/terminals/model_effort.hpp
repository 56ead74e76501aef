#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::terminals {

// Whether the text holds anything but ASCII letters, digits, '-' and '_'.
bool effort_text_invalid(std::string_view effort);

// The model id and reasoning effort an instance may pass to its tool; the
// failure sentence when they may not.
std::optional<std::string> validate_model_effort(std::string_view tool, std::string_view model,
                                                 std::string_view effort);

}  // namespace kestrova::terminals
