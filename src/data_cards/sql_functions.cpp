#include "data_cards/sql_functions.hpp"

#include <algorithm>
#include <span>

namespace kestrova::data_cards {

namespace {

using Names = std::span<const std::string_view>;

// What every engine reads the same way.
constexpr std::string_view kCommonReads[] = {
    // aggregates and window functions
    "count", "sum", "avg", "min", "max", "row_number", "rank", "dense_rank", "percent_rank", "cume_dist", "ntile",
    "lag", "lead", "first_value", "last_value", "nth_value",
    // conditionals
    "coalesce", "nullif",
    // numbers
    "abs", "acos", "asin", "atan", "atan2", "ceil", "ceiling", "cos", "degrees", "exp", "floor", "ln", "log", "log10",
    "mod", "pi", "power", "radians", "round", "sign", "sin", "sqrt", "tan",
    // text
    "length", "lower", "upper", "ltrim", "rtrim", "trim", "replace", "substr", "substring", "instr", "format"};

// PostgreSQL 15. Absent on purpose, among others: functions that write
// (nextval, setval, brin_summarize_*, brin_desummarize_range,
// gin_clean_pending_list, lo_*), assign a transaction id (txid_current,
// pg_current_xact_id), run text as SQL (ts_stat, ts_rewrite, query_to_xml),
// reach files or other servers (pg_read_file, dblink), act outside the
// transaction (pg_notify, pg_terminate_backend, advisory locks), change
// settings (set_config) or wait (pg_sleep).
constexpr std::string_view kPostgresReads[] = {
    // aggregates
    "array_agg", "string_agg", "json_agg", "jsonb_agg", "json_object_agg", "jsonb_object_agg", "bool_and", "bool_or",
    "every", "bit_and", "bit_or", "bit_xor", "stddev", "stddev_pop", "stddev_samp", "variance", "var_pop", "var_samp",
    "corr", "covar_pop", "covar_samp", "regr_avgx", "regr_avgy", "regr_count", "regr_intercept", "regr_r2",
    "regr_slope", "regr_sxx", "regr_sxy", "regr_syy", "percentile_cont", "percentile_disc", "mode", "range_agg",
    "range_intersect_agg", "xmlagg", "grouping",
    // conditionals
    "greatest", "least", "num_nulls", "num_nonnulls",
    // numbers
    "cbrt", "div", "factorial", "gcd", "lcm", "min_scale", "scale", "trim_scale", "trunc", "width_bucket", "random",
    "acosd", "asind", "atand", "atan2d", "cosd", "cot", "cotd", "sind", "tand", "sinh", "cosh", "tanh", "asinh",
    "acosh", "atanh",
    // text and binary strings
    "ascii", "bit_length", "btrim", "char_length", "character_length", "chr", "concat", "concat_ws", "initcap", "left",
    "lpad", "md5", "normalize", "octet_length", "overlay", "parse_ident", "position", "quote_ident", "quote_literal",
    "quote_nullable", "regexp_count", "regexp_instr", "regexp_like", "regexp_match", "regexp_matches", "regexp_replace",
    "regexp_split_to_array", "regexp_split_to_table", "regexp_substr", "repeat", "reverse", "right", "rpad",
    "split_part", "starts_with", "string_to_array", "string_to_table", "strpos", "to_ascii", "to_hex", "translate",
    "unistr", "encode", "decode", "convert", "convert_from", "convert_to", "get_bit", "get_byte", "set_bit", "set_byte",
    "bit_count", "sha224", "sha256", "sha384", "sha512",
    // formatting, dates and times
    "to_char", "to_date", "to_number", "to_timestamp", "age", "clock_timestamp", "date_bin", "date_part", "date_trunc",
    "extract", "isfinite", "justify_days", "justify_hours", "justify_interval", "make_date", "make_interval",
    "make_time", "make_timestamp", "make_timestamptz", "now", "statement_timestamp", "timeofday",
    "transaction_timestamp", "timezone",
    // enums, text search, UUIDs, networks
    "enum_first", "enum_last", "enum_range", "to_tsvector", "to_tsquery", "plainto_tsquery", "phraseto_tsquery",
    "websearch_to_tsquery", "ts_rank", "ts_rank_cd", "ts_headline", "setweight", "strip", "numnode", "querytree",
    "tsvector_to_array", "array_to_tsvector", "get_current_ts_config", "ts_delete", "ts_filter", "gen_random_uuid",
    "host", "masklen", "netmask", "network", "family", "abbrev", "broadcast", "hostmask",
    // JSON
    "to_json", "to_jsonb", "array_to_json", "row_to_json", "json_build_array", "jsonb_build_array", "json_build_object",
    "jsonb_build_object", "json_object", "jsonb_object", "json_array_length", "jsonb_array_length", "json_each",
    "jsonb_each", "json_each_text", "jsonb_each_text", "json_extract_path", "jsonb_extract_path",
    "json_extract_path_text", "jsonb_extract_path_text", "json_object_keys", "jsonb_object_keys",
    "json_populate_record", "jsonb_populate_record", "json_populate_recordset", "jsonb_populate_recordset",
    "json_array_elements", "jsonb_array_elements", "json_array_elements_text", "jsonb_array_elements_text",
    "json_typeof", "jsonb_typeof", "json_to_record", "jsonb_to_record", "json_to_recordset", "jsonb_to_recordset",
    "json_strip_nulls", "jsonb_strip_nulls", "jsonb_set", "jsonb_set_lax", "jsonb_insert", "jsonb_pretty",
    "jsonb_path_exists", "jsonb_path_match", "jsonb_path_query", "jsonb_path_query_array", "jsonb_path_query_first",
    "jsonb_path_exists_tz", "jsonb_path_match_tz", "jsonb_path_query_tz", "jsonb_path_query_array_tz",
    "jsonb_path_query_first_tz",
    // arrays, series and ranges
    "array_append", "array_cat", "array_dims", "array_fill", "array_length", "array_lower", "array_ndims",
    "array_position", "array_positions", "array_prepend", "array_remove", "array_replace", "array_to_string",
    "array_upper", "cardinality", "trim_array", "unnest", "generate_subscripts", "generate_series", "isempty",
    "lower_inc", "upper_inc", "lower_inf", "upper_inf", "range_merge", "int4range", "int8range", "numrange", "tsrange",
    "tstzrange", "daterange", "int4multirange", "int8multirange", "nummultirange", "tsmultirange", "tstzmultirange",
    "datemultirange", "multirange",
    // XML
    "xmlelement", "xmlforest", "xmlconcat", "xmlparse", "xmlserialize", "xmlpi", "xmlroot", "xmlcomment", "xmlexists",
    "xml_is_well_formed", "xml_is_well_formed_document", "xml_is_well_formed_content", "xpath", "xpath_exists",
    "xmltable",
    // casts and type names with a modifier
    "cast", "int", "int2", "int4", "int8", "integer", "smallint", "bigint", "float", "float4", "float8", "real",
    "numeric", "decimal", "text", "varchar", "char", "character", "bpchar", "bool", "boolean", "date", "time", "timetz",
    "timestamp", "timestamptz", "interval", "bytea", "uuid", "json", "jsonb", "bit", "varbit", "inet", "cidr",
    "macaddr", "macaddr8", "money", "oid", "regclass", "regtype", "regproc", "regprocedure", "regnamespace", "regrole",
    "regoper", "regoperator", "regconfig", "name", "xml",
    // the session and the catalogue
    "current_database", "current_catalog", "current_schema", "current_schemas", "current_user", "current_role",
    "session_user", "version", "pg_typeof", "format_type", "pg_get_viewdef", "pg_get_ruledef", "pg_get_indexdef",
    "pg_get_constraintdef", "pg_get_functiondef", "pg_get_function_arguments", "pg_get_function_identity_arguments",
    "pg_get_function_result", "pg_get_triggerdef", "pg_get_expr", "pg_get_serial_sequence", "pg_get_keywords",
    "pg_get_userbyid", "pg_get_statisticsobjdef", "pg_get_partkeydef", "pg_table_is_visible", "pg_type_is_visible",
    "pg_function_is_visible", "pg_relation_size", "pg_total_relation_size", "pg_table_size", "pg_indexes_size",
    "pg_database_size", "pg_size_pretty", "pg_size_bytes", "pg_column_size", "obj_description", "col_description",
    "shobj_description", "has_table_privilege", "has_column_privilege", "has_schema_privilege",
    "has_database_privilege", "has_function_privilege", "has_sequence_privilege", "has_any_column_privilege",
    "pg_has_role", "pg_encoding_to_char", "pg_postmaster_start_time", "pg_backend_pid", "pg_is_in_recovery",
    "current_setting", "pg_partition_tree", "pg_partition_root", "pg_partition_ancestors",
    "pg_index_column_has_property", "pg_index_has_property", "pg_indexam_has_property", "to_regclass", "to_regtype",
    "to_regproc", "to_regprocedure", "to_regnamespace", "to_regrole", "to_regoper", "to_regoperator",
    "pg_options_to_table", "pg_collation_for"};

// MySQL 8 and MariaDB 10.11. Absent on purpose, among others: sleep and
// benchmark (they hold the server), get_lock and its family, load_file,
// last_insert_id (it sets a value), the sequences' nextval and setval,
// master_pos_wait, and every stored or loadable function (sys_exec…).
constexpr std::string_view kMysqlReads[] = {
    // aggregates and window functions
    "group_concat", "bit_and", "bit_or", "bit_xor", "std", "stddev", "stddev_pop", "stddev_samp", "var_pop", "var_samp",
    "variance", "json_arrayagg", "json_objectagg", "any_value", "grouping", "median", "percentile_cont",
    "percentile_disc",
    // conditionals
    "if", "ifnull", "greatest", "least", "isnull", "interval",
    // text
    "ascii", "bin", "bit_length", "char", "char_length", "character_length", "chr", "concat", "concat_ws", "elt",
    "export_set", "field", "find_in_set", "from_base64", "to_base64", "hex", "unhex", "lcase", "left", "locate", "lpad",
    "make_set", "mid", "oct", "octet_length", "ord", "position", "quote", "regexp_instr", "regexp_like",
    "regexp_replace", "regexp_substr", "repeat", "reverse", "right", "rpad", "soundex", "space", "strcmp",
    "substring_index", "ucase", "weight_string", "md5", "sha", "sha1", "sha2", "crc32", "uuid", "collation", "charset",
    "coercibility", "convert", "cast",
    // numbers
    "bit_count", "conv", "cot", "log2", "pow", "rand", "truncate",
    // dates and times
    "adddate", "addtime", "convert_tz", "curdate", "current_date", "current_time", "current_timestamp", "curtime",
    "date", "date_add", "date_format", "date_sub", "datediff", "day", "dayname", "dayofmonth", "dayofweek", "dayofyear",
    "extract", "from_days", "from_unixtime", "get_format", "hour", "last_day", "localtime", "localtimestamp",
    "makedate", "maketime", "microsecond", "minute", "month", "monthname", "now", "period_add", "period_diff",
    "quarter", "sec_to_time", "second", "str_to_date", "subdate", "subtime", "sysdate", "time", "time_format",
    "time_to_sec", "timediff", "timestamp", "timestampadd", "timestampdiff", "to_days", "to_seconds", "unix_timestamp",
    "utc_date", "utc_time", "utc_timestamp", "week", "weekday", "weekofyear", "year", "yearweek",
    // JSON
    "json_array", "json_array_append", "json_array_insert", "json_contains", "json_contains_path", "json_depth",
    "json_extract", "json_insert", "json_keys", "json_length", "json_merge", "json_merge_patch", "json_merge_preserve",
    "json_object", "json_overlaps", "json_pretty", "json_quote", "json_remove", "json_replace", "json_search",
    "json_set", "json_type", "json_unquote", "json_valid", "json_value", "json_table", "json_exists", "json_query",
    "json_detailed", "json_compact", "json_loose", "json_equals", "json_normalize",
    // the session, addresses and UUIDs
    "database", "schema", "user", "current_user", "current_role", "session_user", "system_user", "version",
    "connection_id", "found_rows", "row_count", "inet_aton", "inet_ntoa", "inet6_aton", "inet6_ntoa", "is_ipv4",
    "is_ipv6", "is_ipv4_compat", "is_ipv4_mapped", "bin_to_uuid", "uuid_to_bin", "is_uuid",
    // type names with a modifier in CAST and CONVERT
    "decimal", "dec", "numeric", "nchar", "varchar", "binary", "varbinary", "datetime", "float", "double", "int",
    "integer", "signed", "unsigned"};

// The library SQLite 3.40 as the reader opens it. Absent on purpose:
// load_extension, fts3_tokenizer, optimize (it merges an FTS index), and the
// sqlite3 shell's own functions and tables (readfile, writefile, edit, fsdir,
// zipfile, sha3_query, …), which the library does not have anyway.
constexpr std::string_view kSqliteReads[] = {
    // aggregates, conditionals and text
    "group_concat", "string_agg", "total", "ifnull", "iif", "likely", "unlikely", "likelihood", "char", "concat",
    "concat_ws", "glob", "hex", "unhex", "like", "octet_length", "printf", "quote", "random", "randomblob", "soundex",
    "typeof", "unicode", "zeroblob", "changes", "total_changes", "last_insert_rowid", "sqlite_version",
    "sqlite_source_id", "sqlite_compileoption_get", "sqlite_compileoption_used", "cast",
    // dates and numbers
    "date", "time", "datetime", "julianday", "unixepoch", "strftime", "timediff", "current_date", "current_time",
    "current_timestamp", "acosh", "asinh", "atanh", "cosh", "sinh", "tanh", "log2", "pow", "trunc",
    // JSON, whose -> and ->> operators the engine names as functions
    "json", "json_array", "json_array_length", "json_error_position", "json_extract", "json_insert", "json_object",
    "json_patch", "json_quote", "json_remove", "json_replace", "json_set", "json_type", "json_valid",
    "json_group_array", "json_group_object", "json_each", "json_tree", "->", "->>",
    // full-text search
    "match", "snippet", "highlight", "bm25", "offsets", "matchinfo",
    // the schema's table-valued pragmas
    "pragma_table_info", "pragma_table_xinfo", "pragma_table_list", "pragma_index_list", "pragma_index_info",
    "pragma_index_xinfo", "pragma_foreign_key_list", "pragma_collation_list", "pragma_function_list",
    "pragma_module_list", "pragma_compile_options", "pragma_database_list", "pragma_pragma_list"};

constexpr std::string_view kSqlitePragmas[] = {"table_info",    "table_xinfo", "table_list",       "index_list",
                                               "index_info",    "index_xinfo", "foreign_key_list", "collation_list",
                                               "function_list", "module_list", "compile_options",  "database_list",
                                               "pragma_list"};

bool among(Names names, std::string_view name) { return std::ranges::find(names, name) != names.end(); }

}  // namespace

bool sql_function_reads(std::string_view name, SqlDialect dialect) {
    if (among(kCommonReads, name)) return true;
    switch (dialect) {
        case SqlDialect::postgres:
            return among(kPostgresReads, name);
        case SqlDialect::mysql:
            return among(kMysqlReads, name);
        case SqlDialect::sqlite:
            break;
    }
    return among(kSqliteReads, name);
}

bool sqlite_pragma_describes(std::string_view name) { return among(kSqlitePragmas, name); }

}  // namespace kestrova::data_cards
