/*
 * Runs the codec macros for the folder, code, browser and IDE records, so that only this source
 * needs codec.hpp and the header gets by with field.hpp.
 */
#include "records/card_results.hpp"

#include "base/record/codec.hpp"

KESTROVA_RECORD(kestrova::records::FolderSummary);
KESTROVA_RECORD(kestrova::records::FolderIndex);
KESTROVA_RECORD(kestrova::records::RecentChange);
KESTROVA_RECORD(kestrova::records::CodeSummary);
KESTROVA_RECORD(kestrova::records::CodeFile);
KESTROVA_RECORD(kestrova::records::LineMark);
KESTROVA_RECORD(kestrova::records::CodeDiff);
KESTROVA_RECORD(kestrova::records::SearchMatch);
KESTROVA_RECORD(kestrova::records::DevtoolsEndpoint);
// The optional and the two enums below have no RecordInfo of their own and go through the _IO
// form.
KESTROVA_RECORD_IO(std::optional<kestrova::records::DevtoolsEndpoint>);
KESTROVA_RECORD(kestrova::records::IdeEntry);
KESTROVA_RECORD_IO(kestrova::records::FileKind);
KESTROVA_RECORD_IO(kestrova::records::ChangeKind);
