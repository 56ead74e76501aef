/*
 * Describes two sample records and an enum to the record codec, then pins down how they are read
 * and written, including the exact error messages. Reading has two paths with different rules. The
 * value path works on an already parsed Value, so members come in byte order, a repeated key has
 * already collapsed to its last value and errors carry no position. The text path reads the JSON
 * itself in text order, refuses a repeated field and ends its messages with line and column. The
 * writers produce compact text, indented text or a Value with sorted keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/record/codec.hpp"

namespace kestrova::records {

enum class Color { red, green, blue };
template <>
struct EnumInfo<Color> {
    // Names go by enumerator position, so the order here must match the enum. The match is exact:
    // `Red` is refused as an unknown variant.
    static constexpr std::array<std::string_view, 3> names{"red", "green", "blue"};
};

// Has a member for each kind of value the tests need. The initialisers matter: they are what an
// absent optional key leaves behind.
struct Sample {
    std::string name;
    std::string cwd;
    std::uint16_t port = 0;
    bool flag = false;
    std::vector<std::string> items;
    std::optional<bool> maybe;
    Value any;
    std::map<std::string, std::uint8_t> counts;
    // Not the first enumerator, so a test can tell this default from a zeroed value.
    Color color = Color::green;
    std::uint64_t index = 0;
    std::int64_t next = 0;
    double ratio = 0;
};

template <>
struct RecordInfo<Sample> {
    // Appears in messages such as "expected struct Sample".
    static constexpr std::string_view name = "Sample";
    // The order of this tuple is a contract: compact text is written in it, and the array form is
    // read by position in it. A required() entry must be present, while a field() entry may be
    // absent and keeps its default. Adding or removing an entry also changes the "with 12
    // elements" messages below.
    static constexpr auto fields = std::make_tuple(
        required("name", &Sample::name), required("cwd", &Sample::cwd), field("port", &Sample::port),
        field("flag", &Sample::flag), field("items", &Sample::items), field("maybe", &Sample::maybe),
        field("any", &Sample::any), field("counts", &Sample::counts), field("color", &Sample::color),
        field<Usize>("index", &Sample::index), field("next", &Sample::next), field("ratio", &Sample::ratio));
};

// A record with no required field, so even an empty array is a complete input for it.
struct AllDefaults {
    std::string a;
    // Non-zero, so that a kept default differs from a value that was merely cleared.
    std::uint8_t b = 7;
};
template <>
struct RecordInfo<AllDefaults> {
    static constexpr std::string_view name = "AllDefaults";
    static constexpr auto fields = std::make_tuple(field("a", &AllDefaults::a), field("b", &AllDefaults::b));
};

}  // namespace kestrova::records

KESTROVA_RECORD(kestrova::records::Sample);
KESTROVA_RECORD(kestrova::records::AllDefaults);
KESTROVA_RECORD_IO(kestrova::records::Color);

namespace kestrova::records {
namespace {

// Answers the message of the ReadError, or an empty string if the input was accepted. The failure
// rows expect non-empty messages, so an input wrongly accepted shows up as a mismatch. Another
// kind of exception is not caught and fails the test.
std::string read_error(const std::string& json_text) {
    try {
        from_value_ref<Sample>(Value::parse(json_text));
    } catch (const ReadError& e) {
        return e.what();
    }
    return "";
}

// Same convention as read_error, but the codec gets the raw text, so syntax faults also arrive as
// ReadError.
std::string text_error(std::string_view text) {
    try {
        from_json_text<Sample>(text);
    } catch (const ReadError& e) {
        return e.what();
    }
    return "";
}

// One refused input and its whole expected message, shared by both failure suites.
struct FailureRow {
    const char* input;
    const char* message;
};

class ValuePathFailures : public ::testing::TestWithParam<FailureRow> {};

TEST_P(ValuePathFailures, GiveTheReadersMessage) {
    EXPECT_EQ(read_error(GetParam().input), GetParam().message) << GetParam().input;
}

// A wrong kind is an "invalid type", a right kind out of range an "invalid value": for u16, 65536
// is the latter, "80" the former. Numbers written as floating point are refused for integer fields
// even when whole, so 80.0 fails and 1e2 is reported as `100.0`. With `{}` both required fields
// are missing and the first declared one is named. An array is read element by element before its
// excess length is noticed: thirteen elements fail on length, but a bad twelfth is reported first.
INSTANTIATE_TEST_SUITE_P(
    Record, ValuePathFailures,
    ::testing::Values(
        FailureRow{R"({"cwd":"c"})", "missing field `name`"}, FailureRow{R"({})", "missing field `name`"},
        FailureRow{R"({"name":null,"cwd":"c"})", "invalid type: null, expected a string"},
        // Byte order decides which wrong member is reported, not the text's order.
        FailureRow{R"({"name":1,"cwd":2})", "invalid type: integer `2`, expected a string"},
        FailureRow{R"({"name":"n","cwd":"c","port":65536})", "invalid value: integer `65536`, expected u16"},
        FailureRow{R"({"name":"n","cwd":"c","port":-1})", "invalid value: integer `-1`, expected u16"},
        FailureRow{R"({"name":"n","cwd":"c","port":80.0})", "invalid type: floating point `80.0`, expected u16"},
        FailureRow{R"({"name":"n","cwd":"c","port":"80"})", "invalid type: string \"80\", expected u16"},
        FailureRow{R"({"name":"n","cwd":"c","flag":null})", "invalid type: null, expected a boolean"},
        FailureRow{R"({"name":"n","cwd":"c","flag":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        FailureRow{R"({"name":"n","cwd":"c","items":{}})", "invalid type: map, expected a sequence"},
        FailureRow{R"({"name":"n","cwd":"c","items":["a",true]})", "invalid type: boolean `true`, expected a string"},
        FailureRow{R"({"name":"n","cwd":"c","counts":[]})", "invalid type: sequence, expected a map"},
        FailureRow{R"({"name":"n","cwd":"c","counts":{"a":256}})", "invalid value: integer `256`, expected u8"},
        FailureRow{R"({"name":"n","cwd":"c","index":-1})", "invalid value: integer `-1`, expected usize"},
        FailureRow{R"({"name":"n","cwd":"c","index":2.0})", "invalid type: floating point `2.0`, expected usize"},
        FailureRow{R"({"name":"n","cwd":"c","next":9223372036854775808})",
                   "invalid value: integer `9223372036854775808`, expected i64"},
        FailureRow{R"({"name":"n","cwd":"c","next":1.5})", "invalid type: floating point `1.5`, expected i64"},
        FailureRow{R"({"name":"n","cwd":"c","next":1e2})", "invalid type: floating point `100.0`, expected i64"},
        FailureRow{R"({"name":"n","cwd":"c","ratio":"x"})", "invalid type: string \"x\", expected f64"},
        FailureRow{R"({"name":"a\"b\n","cwd":"c","flag":"q\u0001"})",
                   "invalid type: string \"q\\u0001\", expected a boolean"},
        FailureRow{R"({"name":"n","cwd":"c","color":"Red"})",
                   "unknown variant `Red`, expected one of `red`, `green`, `blue`"},
        FailureRow{R"({"name":"n","cwd":"c","color":{"red":{}}})", "invalid type: map, expected unit"},
        FailureRow{R"({"name":"n","cwd":"c","color":{"red":1}})", "invalid type: integer `1`, expected unit"},
        FailureRow{R"({"name":"n","cwd":"c","color":{"pink":1}})",
                   "unknown variant `pink`, expected one of `red`, `green`, `blue`"},
        FailureRow{R"({"name":"n","cwd":"c","color":{}})", "invalid value: map, expected map with a single key"},
        FailureRow{R"({"name":"n","cwd":"c","color":{"red":null,"blue":null}})",
                   "invalid value: map, expected map with a single key"},
        FailureRow{R"({"name":"n","cwd":"c","color":null})", "invalid type: null, expected string or map"},
        FailureRow{R"({"name":"n","cwd":"c","color":3})", "invalid type: integer `3`, expected string or map"},
        FailureRow{R"("text")", "invalid type: string \"text\", expected struct Sample"},
        FailureRow{R"(null)", "invalid type: null, expected struct Sample"},
        FailureRow{R"(["n"])", "invalid length 1, expected struct Sample with 12 elements"},
        FailureRow{R"([])", "invalid length 0, expected struct Sample with 12 elements"},
        FailureRow{R"(["n","c",1,false,[],null,null,{},"red",0,0,0,"extra"])",
                   "invalid length 13, expected fewer elements in array"},
        FailureRow{R"(["n","c",1,false,[],null,null,{},"red",0,0,"bad","extra"])",
                   "invalid type: string \"bad\", expected f64"}));

TEST(RecordValuePath, AbsentKeysTakeTheirDefaultsAndUnknownKeysAreSkipped) {
    // `Name` is unknown because keys are case-sensitive, so its wrong type does no harm. The empty
    // `cwd` satisfies a required field: only presence and type count.
    auto s =
        from_value_ref<Sample>(Value::parse(R"({"name":"n","cwd":"","zzz":[[[[null]]]],"other":{"x":null},"Name":5})"));
    EXPECT_EQ(s.name, "n");
    EXPECT_EQ(s.cwd, "");
    EXPECT_EQ(s.port, 0);
    EXPECT_FALSE(s.maybe.has_value());
    EXPECT_EQ(s.color, Color::green);
    EXPECT_TRUE(s.any.is_null());
}

TEST(RecordValuePath, ReadsEveryKind) {
    // Uses the limits of the integer types: 65535, 255, the largest unsigned and the smallest
    // signed 64-bit values. The integer 5 is accepted for the floating-point ratio, though the
    // reverse is refused, and a variant may also be written as a map with one key and null.
    auto s = from_value_ref<Sample>(Value::parse(
        R"({"name":"n","cwd":"c","port":65535,"flag":true,"items":["a","b"],"maybe":false,
            "any":{"b":[1,2.5,null]},"counts":{"x":255},"color":{"blue":null},
            "index":18446744073709551615,"next":-9223372036854775808,"ratio":5})"));
    EXPECT_EQ(s.port, 65535);
    EXPECT_TRUE(s.flag);
    EXPECT_EQ(s.items, (std::vector<std::string>{"a", "b"}));
    // Compares with a filled optional, so a `false` that was read is told apart from an absent
    // value.
    EXPECT_EQ(s.maybe, std::optional<bool>(false));
    EXPECT_EQ(s.any.dump(), R"({"b":[1,2.5,null]})");
    EXPECT_EQ(s.counts.at("x"), 255);
    EXPECT_EQ(s.color, Color::blue);
    EXPECT_EQ(s.index, 18446744073709551615ull);
    EXPECT_EQ(s.next, INT64_MIN);
    EXPECT_EQ(s.ratio, 5.0);
}

TEST(RecordValuePath, ArrayFormFillsFieldsInDeclaredOrder) {
    // Three elements fill name, cwd and port; the remaining nine fields keep their defaults. A
    // shorter array works only if it still covers both required fields.
    auto s = from_value_ref<Sample>(Value::parse(R"(["n","c",8080])"));
    EXPECT_EQ(s.cwd, "c");
    EXPECT_EQ(s.port, 8080);
    EXPECT_FALSE(s.flag);
    auto d = from_value_ref<AllDefaults>(Value::parse("[]"));
    EXPECT_EQ(d.b, 7);
}

TEST(RecordValuePath, RepeatedKeyInValueKeepsTheLast) {
    // The parse has already kept only "b", so the codec cannot see the repetition. The text path
    // refuses the same kind of input.
    auto s = from_value_ref<Sample>(Value::parse(R"({"name":"a","cwd":"c","name":"b"})"));
    EXPECT_EQ(s.name, "b");
}

TEST(RecordValuePath, ListReportsTheFirstFailingElement) {
    try {
        // The second element has two faults, a wrong type and a missing name. The type is
        // reported, because missing fields are looked for only after the members present have been
        // read. The third element is not reached.
        from_value_ref<std::vector<Sample>>(Value::parse(R"([{"name":"a","cwd":"c"},{"cwd":1},{}])"));
        FAIL();
    } catch (const ReadError& e) {
        EXPECT_STREQ(e.what(), "invalid type: integer `1`, expected a string");
    }
}

class TextPathFailures : public ::testing::TestWithParam<FailureRow> {};

TEST_P(TextPathFailures, EndWithThePosition) {
    EXPECT_EQ(text_error(GetParam().input), GetParam().message) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Record, TextPathFailures,
    ::testing::Values(FailureRow{R"({"name":"a","cwd":"c","name":"b"})", "duplicate field `name` at line 1 column 28"},
                      // Members are read in the text's order here.
                      FailureRow{R"({"name":1,"cwd":2})",
                                 "invalid type: integer `1`, expected a string at line 1 column 9"},
                      FailureRow{"{\"cwd\":\"c\"\n}", "missing field `name` at line 2 column 1"},
                      FailureRow{R"({"name":"a","cwd":"c"} x)", "trailing characters at line 1 column 24"},
                      FailureRow{R"({"name":"a","cwd":"c",})", "trailing comma at line 1 column 23"},
                      FailureRow{R"({"name":"a" // note
        })",
                                 "expected `,` or `}` at line 1 column 13"},
                      FailureRow{R"({"name":"a",)", "EOF while parsing an object at line 1 column 12"},
                      FailureRow{R"({"name":["a",)", "EOF while parsing a value at line 1 column 13"},
                      FailureRow{R"({"name":["a" 1])", "expected `,` or `]` at line 1 column 14"},
                      FailureRow{R"({"name":"a)", "EOF while parsing a string at line 1 column 10"},
                      FailureRow{R"({"name")", "EOF while parsing an object at line 1 column 7"},
                      FailureRow{R"({"name" "a"})", "expected `:` at line 1 column 11"},
                      FailureRow{R"({1:2})", "key must be a string at line 1 column 2"},
                      FailureRow{R"({"name":tru})", "expected ident at line 1 column 12"},
                      FailureRow{R"({"name":"\q"})", "invalid escape at line 1 column 11"},
                      FailureRow{R"({"name":-})", "invalid number at line 1 column 10"},
                      FailureRow{R"({"name":1e999})", "number out of range at line 1 column 13"},
                      FailureRow{"", "EOF while parsing a value at line 1 column 0"},
                      FailureRow{"[[1]", "EOF while parsing a list at line 1 column 4"},
                      FailureRow{"[1,]", "trailing comma at line 1 column 4"}));

// Gives `depth` arrays inside each other, the innermost empty: 2 gives `[[]]`.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(RecordTextPath, NestingOf127IsReadAnd128IsRefused) {
    // The nesting goes into `any`, which takes any JSON, so that depth is the only possible reason
    // for a refusal.
    auto any_at = [](const std::string& inner) { return R"({"name":"n","cwd":"c","any":)" + inner + "}"; };
    // The record object is one level, so 126 more inside it make 127.
    EXPECT_NO_THROW(from_json_text<Sample>(any_at(nested(126))));
    // The first 24 characters are exactly the phrase; the position after it is left out of the
    // comparison.
    EXPECT_EQ(text_error(any_at(nested(127))).substr(0, 24), "recursion limit exceeded");
}

TEST(RecordTextPath, SurroundingWhitespaceIsAccepted) {
    // The repeated "b" lies inside the free-form `any`, where the last value wins even on the text
    // path. Only the record's own fields are refused when repeated.
    auto s = from_json_text<Sample>(" \t\r\n{\"name\":\"n\",\"cwd\":\"c\",\"any\":{\"b\":1,\"a\":1,\"b\":2}}\n ");
    EXPECT_EQ(s.any.dump(), R"({"a":1,"b":2})");
}

TEST(RecordWriting, CompactKeepsDeclaredOrderWithoutSpaces) {
    Sample s;
    // Only the quote and the backslash need escaping here. The slash, the DEL byte and the two
    // UTF-8 bytes of é pass through as they are.
    s.name = "a\"\\/\x7f\xc3\xa9";
    s.cwd = "\b\t\n\f\r\x01";
    s.ratio = 5.0;
    // Keys given as z then a come out sorted, since a Value orders its own keys. The declared
    // order holds for the record's fields only.
    s.any = Value::parse(R"({"z":1,"a":[true,null]})");
    std::string out;
    write_json(out, s);
    EXPECT_EQ(out,
              "{\"name\":\"a\\\"\\\\/\x7f\xc3\xa9\",\"cwd\":\"\\b\\t\\n\\f\\r\\u0001\",\"port\":0,\"flag\":false,"
              "\"items\":[],\"maybe\":null,\"any\":{\"a\":[true,null],\"z\":1},\"counts\":{},\"color\":\"green\","
              "\"index\":0,\"next\":0,\"ratio\":5.0}");
}

TEST(RecordWriting, ValueFormSortsKeysByteWise) {
    Sample s;
    s.name = "n";
    // Here the fields lose their declared order as well: `any` comes first and `ratio` last. The
    // empty optional is still written, as null.
    EXPECT_EQ(to_value(s).dump(),
              R"({"any":null,"color":"green","counts":{},"cwd":"","flag":false,"index":0,"items":[],)"
              R"("maybe":null,"name":"n","next":0,"port":0,"ratio":0.0})");
}

TEST(RecordWriting, PrettyIndentsTwoSpaces) {
    std::vector<AllDefaults> list{{"x", 1}};
    std::string out;
    write_json_pretty(out, list);
    // Each level adds two spaces, so the fields of a record inside a list stand at four.
    EXPECT_EQ(out, "[\n  {\n    \"a\": \"x\",\n    \"b\": 1\n  }\n]");
    // Emptied first, so that the next check sees only the text of the second call.
    out.clear();
    write_json_pretty(out, std::vector<AllDefaults>{});
    // An empty list stays on one line, without a break between the brackets.
    EXPECT_EQ(out, "[]");
}

TEST(RecordWriting, WrittenTextReadsBack) {
    // `cwd` is left empty on purpose of nothing more than its default: it is still written as "",
    // which is enough for the required field when read back.
    Sample s;
    s.name = "n";
    s.items = {"x"};
    s.maybe = true;
    s.next = -5;
    std::string out;
    write_json(out, s);
    auto back = from_json_text<Sample>(out);
    EXPECT_EQ(back.items, s.items);
    EXPECT_EQ(back.maybe, s.maybe);
    EXPECT_EQ(back.next, -5);
}

}  // namespace
}  // namespace kestrova::records
