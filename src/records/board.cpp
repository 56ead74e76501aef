/*
 * Names the board's records, its priority enum and the map of all boards to the codec's macros.
 */
#include "records/board.hpp"

#include "base/record/codec.hpp"

KESTROVA_RECORD_IO(kestrova::records::Priority);
KESTROVA_RECORD(kestrova::records::Author);
KESTROVA_RECORD(kestrova::records::Column);
KESTROVA_RECORD(kestrova::records::Comment);
KESTROVA_RECORD(kestrova::records::Movement);
KESTROVA_RECORD(kestrova::records::Card);
KESTROVA_RECORD(kestrova::records::Board);
KESTROVA_RECORD_IO(kestrova::records::BoardsMap);
