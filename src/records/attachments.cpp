/*
 * Names the two attachment records to the codec's macros.
 */
#include "records/attachments.hpp"

#include "base/record/codec.hpp"

KESTROVA_RECORD(kestrova::records::ImageAttachment);
KESTROVA_RECORD_IO(kestrova::records::SavedAttachment);
