/*
 * Names the records of the code, Docker, browser, folder and memory cards to the codec's macros,
 * with the optional memory card listed as a type of its own.
 */
#include "records/card_links.hpp"

#include "base/record/codec.hpp"

KESTROVA_RECORD(kestrova::records::SubAgent);
KESTROVA_RECORD(kestrova::records::CodeLink);
KESTROVA_RECORD(kestrova::records::DockerLink);
KESTROVA_RECORD(kestrova::records::BrowserLink);
KESTROVA_RECORD(kestrova::records::BrowserTarget);
KESTROVA_RECORD(kestrova::records::FolderLink);
KESTROVA_RECORD_IO(kestrova::records::MemoryLink);
KESTROVA_RECORD_IO(std::optional<kestrova::records::MemoryLink>);
KESTROVA_RECORD_IO(kestrova::records::Access);
