#pragma once

#include <chrono>

namespace kestrova::project_cards {

// Uploads are kept this long after their folder last changed.
inline constexpr std::chrono::seconds kAttachmentKeep{2'592'000};

// Removes the upload folders of every session older than kAttachmentKeep;
// session folders stay. Reports nothing and never throws.
void attachments_sweep() noexcept;

}  // namespace kestrova::project_cards
