/*
 * Runs the codec macro for the log and database cards and for the results of their commands.
 */
#include "records/log_database_links.hpp"

#include "base/record/codec.hpp"

KESTROVA_RECORD(kestrova::records::LogLink);
KESTROVA_RECORD(kestrova::records::LogLine);
KESTROVA_RECORD(kestrova::records::LogSnapshot);
KESTROVA_RECORD(kestrova::records::DatabaseLink);
KESTROVA_RECORD(kestrova::records::DatabaseCheck);
KESTROVA_RECORD(kestrova::records::RedisKeyValue);
