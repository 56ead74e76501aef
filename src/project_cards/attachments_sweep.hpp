#pragma once

#include <chrono>
#include <functional>

namespace kestrova::project_cards {

// Uploads are kept this long after their folder last changed.
inline constexpr std::chrono::seconds kAttachmentKeep{2'592'000};

// Removes the upload folders of every session older than kAttachmentKeep;
// session folders stay. Ends early, between two folders, once `stop_asked`
// holds. Reports nothing and never throws.
void attachments_sweep(const std::function<bool()>& stop_asked) noexcept;

}  // namespace kestrova::project_cards
