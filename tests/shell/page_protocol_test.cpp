/*
 * Checks how messages from the page are parsed: calls, binary frames, acknowledgements and file
 * dialogs. Small helpers build the JSON text, and most tests feed it to both the page parser and
 * the desktop parser, which must agree. Input that breaks the protocol throws
 * `std::invalid_argument`, while a call nested too deeply comes back as a call that carries its
 * refusal. Limits are tested at the last accepted value and at the first refused one.
 */
#include "shell/common/page_protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::shell {
namespace {

// A call message whose argument `value` is `levels` arrays deep.
std::string call_with_depth(std::size_t levels) {
    // Two levels give `[[]]`. The count starts at the snapshot value, not at the message or `args`
    // around it.
    return R"({"type":"call","id":7,"cmd":"workspaces_save","args":{"snapshot":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}}";
}

// Every argument value keeps within the 127 levels the program can store and
// read back; a deeper one is answered, not dispatched, whatever its depth.
TEST(PageProtocol, ArgumentsNestedDeeperThanTheLimitAreRefused) {
    // Both parsers share a signature, so one loop holds them to the same rules.
    for (const auto parse : {parse_page_message, parse_desktop_message}) {
        const auto deepest = std::get<PageCall>(parse(call_with_depth(127)));
        EXPECT_FALSE(deepest.refusal);
        const auto& args = std::get<nlohmann::json>(deepest.payload);
        // 127 opening and 127 closing brackets make 254 characters, so the value came through
        // whole.
        EXPECT_EQ(args.at("snapshot").dump().size(), 254u);

        // One level past the limit, and a depth far beyond it that must be refused in the same
        // way.
        for (std::size_t levels : {128u, 60'000u}) {
            SCOPED_TRACE(levels);
            const auto refused = std::get<PageCall>(parse(call_with_depth(levels)));
            // The id and command survive the refusal, so the answer can be matched to the page's
            // call.
            EXPECT_EQ(refused.id, 7u);
            EXPECT_EQ(refused.cmd, "workspaces_save");
            EXPECT_EQ(refused.refusal, "Os dados enviados têm mais de 127 níveis de aninhamento e foram recusados.");
        }
    }
}

TEST(PageProtocol, ADeepFrameHeaderIsMalformed) {
    const std::string header = R"({"type":"call","id":1,"cmd":"attachment_save","headers":)" + std::string(200, '[') +
                               std::string(200, ']') + "}";
    std::string frame(4, '\0');
    // The header's length goes first, as four bytes with the lowest first. Here it is 457, or
    // 0x1c9, which gives c9 01 00 00.
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((header.size() >> (8 * i)) & 0xff);
    frame += header + "bytes";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
    // Unlike a deep argument in a text call, a deep header makes the whole frame malformed, so
    // there is no call to answer.
    EXPECT_THROW(parse_page_frame(bytes), std::invalid_argument);
}

// An acknowledgement names the channel and how many more of its bytes the
// page took in, as counts; anything else about it breaks the protocol.
TEST(PageProtocol, AnAcknowledgementCarriesTwoCounts) {
    for (const auto parse : {parse_page_message, parse_desktop_message}) {
        const auto ack = std::get<PageAck>(parse(R"({"type":"ack","channel":3,"bytes":65536})"));
        EXPECT_EQ(ack.channel, 3u);
        EXPECT_EQ(ack.bytes, 65536u);
        // In turn: a missing count, a negative one, a channel given as text, and a fraction.
        for (const char* malformed :
             {R"({"type":"ack","channel":3})", R"({"type":"ack","channel":3,"bytes":-1})",
              R"({"type":"ack","channel":"3","bytes":1})", R"({"type":"ack","channel":3,"bytes":1.5})"}) {
            SCOPED_TRACE(malformed);
            EXPECT_THROW(parse(malformed), std::invalid_argument);
        }
    }
}

// A save dialog's message with `filters` as its filters member, none when empty.
std::string dialog_with(const std::string& filters) {
    // An empty string leaves the member out, while the text `null` puts a JSON null in; both must
    // parse to no filters.
    return R"({"type":"dialog","save":true,"directory":false,"title":"Exportar workspace",)"
           R"("defaultPath":"Loja.kestrova")" +
           (filters.empty() ? "" : R"(,"filters":)" + filters) + "}";
}

// Joins copies of `item` into a JSON array, with a comma before each but the first: `"k"` twice
// gives `["k","k"]`, and zero times gives `[]`.
std::string repeated(const std::string& item, std::size_t times) {
    std::string list;
    for (std::size_t i = 0; i < times; ++i) list += (i ? "," : "") + item;
    return "[" + list + "]";
}

// Two bytes each.
std::string cedillas(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "ç";
    return text;
}

// The later rows sit exactly on the limits: a name of 100 characters, 10 filters, 20 extensions,
// and an extension of 32 characters.
TEST(PageProtocol, ADialogCarriesItsFilters) {
    // 100 characters but 200 bytes, so a limit counted in bytes would refuse it.
    const std::string hundred = cedillas(100);
    const struct {
        std::string filters;
        std::vector<DialogFilter> expected;
    } cases[] = {
        {"", {}},
        {"null", {}},
        {"[]", {}},
        {R"([{"name":"Workspaces do Kestrova","extensions":["kestrova"]}])",
         {{"Workspaces do Kestrova", {"kestrova"}}}},
        {R"([{"name":"Pacotes","extensions":["tar.gz","json-ld","my_ext","ZIP"]},{"name":"Texto","extensions":["txt"]}])",
         {{"Pacotes", {"tar.gz", "json-ld", "my_ext", "ZIP"}}, {"Texto", {"txt"}}}},
        // Names are bounded in characters, not bytes.
        {R"([{"name":")" + hundred + R"(","extensions":["k"]}])", {{hundred, {"k"}}}},
        {repeated(R"({"name":"N","extensions":["k"]})", 10), std::vector<DialogFilter>(10, {"N", {"k"}})},
        {R"([{"name":"N","extensions":)" + repeated(R"("k")", 20) + "}]", {{"N", std::vector<std::string>(20, "k")}}},
        {R"([{"name":"N","extensions":[")" + std::string(32, 'e') + R"("]}])", {{"N", {std::string(32, 'e')}}}},
    };
    for (const auto parse : {parse_page_message, parse_desktop_message}) {
        for (const auto& [filters, expected] : cases) {
            SCOPED_TRACE(filters);
            const auto dialog = std::get<PageDialog>(parse(dialog_with(filters)));
            EXPECT_TRUE(dialog.save);
            EXPECT_EQ(dialog.default_path, "Loja.kestrova");
            EXPECT_EQ(dialog.filters, expected);
        }
    }
}

// Only a dialog that opens one file may ask the back end to keep the pick as an IDE.
TEST(PageProtocol, OnlyAnOpenFileDialogCanKeepItsPickAsAnIde) {
    // `remember` is raw JSON, so a string value brings its own quotes; when it is empty the member
    // is left out.
    const auto dialog = [](const std::string& kind, const std::string& remember) {
        return R"({"type":"dialog",)" + kind + R"(,"title":"Escolher o executável da IDE","defaultPath":null)" +
               (remember.empty() ? "" : R"(,"remember":)" + remember) + "}";
    };
    const std::string open = R"("save":false,"directory":false)";
    const struct {
        std::string message;
        bool keep;
    } accepted[] = {{dialog(open, ""), false}, {dialog(open, "null"), false}, {dialog(open, R"("ide")"), true}};
    for (const auto& [message, keep] : accepted) {
        SCOPED_TRACE(message);
        EXPECT_EQ(std::get<PageDialog>(parse_desktop_message(message)).remember_ide, keep);
    }
    // The first three have a wrong value, where letter case and type count. The last two have the
    // right value in a dialog that saves or that picks a folder.
    for (const std::string& refused : {dialog(open, R"("IDE")"), dialog(open, R"("terminal")"), dialog(open, "true"),
                                       dialog(R"("save":true,"directory":false)", R"("ide")"),
                                       dialog(R"("save":false,"directory":true)", R"("ide")")}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(parse_desktop_message(refused), std::invalid_argument);
    }
}

// The extensions become the chooser's glob patterns: plain names only, and
// every list bounded; the refusal says why in Portuguese.
TEST(PageProtocol, DialogFiltersPastTheirBoundsAreRefused) {
    const std::string too_many = "O diálogo de arquivos aceita no máximo 10 filtros.";
    const std::string bad_name = "Cada filtro do diálogo de arquivos precisa de um nome de 1 a 100 caracteres.";
    const std::string bad_count = "Cada filtro do diálogo de arquivos precisa de 1 a 20 extensões.";
    const std::string bad_extension =
        "Uma extensão de arquivo deve ser um nome simples de até 32 letras, números, pontos, hífens ou sublinhados, "
        "sem barras nem curingas.";
    // A valid extension stands first, so the refusal must come from checking the second one as
    // well.
    const auto with_extension = [](const std::string& extension) {
        return R"([{"name":"N","extensions":["kestrova",")" + extension + R"("]}])";
    };
    // An empty `refusal` asks only for the exception and leaves its text open. A string in place
    // of the extensions array gets the same text as a wrong count. The row with two backslashes is
    // JSON for a single one.
    const struct {
        std::string filters;
        std::string refusal;
    } cases[] = {
        {repeated(R"({"name":"N","extensions":["k"]})", 11), too_many},
        {R"([{"name":"","extensions":["k"]}])", bad_name},
        {R"([{"name":")" + cedillas(101) + R"(","extensions":["k"]}])", bad_name},
        {R"([{"name":"N","extensions":[]}])", bad_count},
        {R"([{"name":"N","extensions":)" + repeated(R"("k")", 21) + "}]", bad_count},
        {with_extension(""), bad_extension},
        {with_extension(std::string(33, 'e')), bad_extension},
        {with_extension("*"), bad_extension},
        {with_extension("*.kestrova"), bad_extension},
        {with_extension(".kestrova"), bad_extension},
        {with_extension("k?"), bad_extension},
        {with_extension("[kK]"), bad_extension},
        {with_extension("a/b"), bad_extension},
        {with_extension(R"(a\\b)"), bad_extension},
        {with_extension("a b"), bad_extension},
        {with_extension("çã"), bad_extension},
        // Malformed shapes break the protocol like any other message.
        {R"("kestrova")", ""},
        {R"([{"extensions":["k"]}])", ""},
        {R"([{"name":3,"extensions":["k"]}])", ""},
        {R"([{"name":"N","extensions":"kestrova"}])", bad_count},
        {R"([{"name":"N","extensions":[5]}])", ""},
    };
    for (const auto parse : {parse_page_message, parse_desktop_message}) {
        for (const auto& [filters, refusal] : cases) {
            SCOPED_TRACE(filters);
            // Caught by hand so that the text can be compared. An exception of another type is not
            // caught here and fails the test.
            try {
                parse(dialog_with(filters));
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& error) {
                if (!refusal.empty()) {
                    EXPECT_EQ(error.what(), refusal);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kestrova::shell
