// The flow report's figures and its one-line summary.
#include <gtest/gtest.h>

#include "orchestrator/coordinator/flow_state.hpp"
#include "orchestrator/tasks/card_changes.hpp"
#include "tests/orchestrator/adapter_harness.hpp"

namespace kestrova::orchestrator {
namespace {

TEST(FlowReport, DurationsInTheSummary) {
    struct Case {
        std::uint64_t ms;
        const char* text;
    };
    // Values sit on the unit boundaries. Parts of a second are cut, so 59,999 ms gives 59s. From
    // one hour on, seconds are dropped, and hours do not turn into days: 90,061,000 ms is 25 h 1
    // min 1 s and reads "25h 01min".
    for (const auto& c : std::vector<Case>{{59'999, "59s"},
                                           {60'000, "1min 00s"},
                                           {3'599'999, "59min 59s"},
                                           {3'600'000, "1h 00min"},
                                           {90'061'000, "25h 01min"}}) {
        // Starting at 1000 instead of zero makes the result depend on the start being subtracted.
        FlowState flow = flow_state_new("a1", 1000);
        const auto report = flow_report_build(flow, "r1", 1000 + c.ms, {});
        EXPECT_EQ(report["message"],
                  std::string("Fluxo concluído em ") + c.text + " · 0 tokens novos + 0 de leitura de cache")
            << c.ms;
    }
    // The end (1000) lies before the start (5000), and the duration must stop at 0 instead of
    // becoming negative or wrapping round.
    FlowState late = flow_state_new("a1", 5000);
    late.interrupted = true;
    const auto report = flow_report_build(late, "r1", 1000, {});
    EXPECT_EQ(report["durationMs"], 0);
    EXPECT_TRUE(report["message"].get<std::string>().starts_with("Fluxo interrompido em 0s"));
}

TEST(FlowReport, NumberFormats) {
    struct Case {
        std::uint64_t count;
        const char* short_text;
        const char* grouped;
    };
    // Thousands keep one decimal and millions two, with a decimal comma. 1250 and 1350 lie halfway
    // and land on the even digit, 1,2 and 1,4. The unit is chosen before rounding, so 999,999
    // stays in thousands as "1000,0 mil".
    for (const auto& c : std::vector<Case>{{999, "999", "999"},
                                           {1000, "1,0 mil", "1.000"},
                                           {1250, "1,2 mil", "1.250"},
                                           {1350, "1,4 mil", "1.350"},
                                           {999'999, "1000,0 mil", "999.999"},
                                           {1'234'567, "1,23 mi", "1.234.567"}}) {
        EXPECT_EQ(format_token_count_short(c.count), c.short_text) << c.count;
        EXPECT_EQ(format_token_count(c.count), c.grouped) << c.count;
    }
    EXPECT_EQ(format_percent_pt(42), "42%");
    EXPECT_EQ(format_percent_pt(42.5), "42,5%");
    // A value that is not a number is shown as 0% and does not throw.
    EXPECT_EQ(format_percent_pt("x"), "0%");
}

TEST(FlowReport, UsagePerAgentAndLimitsCompared) {
    FlowState flow = flow_state_new("a1", 0);
    flow_usage_add(flow, "a1", "Ana", "claude", TokenUsage{1000, 500, 4000, 100}, 0.5);
    // A turn without usage or cost still counts, giving a1 two turns, and the name first recorded
    // for the agent stays.
    flow_usage_add(flow, "a1", "Outro nome", "claude", std::nullopt, std::nullopt);
    flow_usage_add(flow, "a2", "Bia", "codex", TokenUsage{10, 0, 0, 0}, 0.25);
    const nlohmann::json start = {{"provider", "Claude"},
                                  {"windows", {{{"id", "5h"}, {"label", "5 horas"}, {"usedPercent", 10}}}}};
    flow_start_snapshot(flow, "claude", start);
    flow_start_snapshot(flow, "claude", {{"windows", nlohmann::json::array()}});  // the first stays
    // Only windows present in both snapshots are compared: "semana" has no starting value and is
    // left out. The same data is passed for codex, which has no starting snapshot, so that
    // provider is missing from the limits.
    const nlohmann::json now = {{"provider", "Claude"},
                                {"windows",
                                 {{{"id", "semana"}, {"label", "semana"}, {"usedPercent", 3}},
                                  {{"id", "5h"}, {"label", "5 horas"}, {"usedPercent", 42.5}}}}};
    const auto report = flow_report_build(flow, "r1", 1000, {{"claude", now}, {"codex", now}});

    EXPECT_EQ(report["agents"][0]["name"], "Ana");
    EXPECT_EQ(report["agents"][0]["turns"], 2);
    EXPECT_EQ(report["agents"][0]["costUsd"], 0.5);
    EXPECT_EQ(report["costUsd"], 0.75);
    // The total is 1000 + 500 + 4000 + 100 from a1 plus 10 from a2. The summary splits it into
    // 4000 read from cache and 1610 new, shown as "1,6 mil".
    EXPECT_EQ(report["tokens"]["total"], 5610);
    EXPECT_EQ(report["limits"],
              nlohmann::json::parse(R"([{"provider":"Claude","windows":[{"after":42.5,"before":10,"id":"5h",
                                    "label":"5 horas"}]}])"));
    EXPECT_EQ(report["message"],
              "Fluxo concluído em 1s · 1,6 mil tokens novos + 4,0 mil de leitura de cache · "
              "Claude 5 horas: 10% → 42,5%");
}

// Notes the agent gets when its cards change while its session runs.
TEST(CardChanges, NotesSayWhatChangedOnce) {
    const testing::FakeServices services(std::filesystem::temp_directory_path());
    records::AgentConfig before;
    before.databases = {{.id = "d1", .alias = "a"}};
    before.apis = {{.id = "p1", .name = "Pagamentos"}};
    CoordinatedSession session;
    // This snapshot is the baseline that later configurations are compared with.
    session.card_snapshot = card_snapshot_of(before);

    records::AgentConfig after = before;
    // The id d1 stays the same, so the new alias is noted as a rename and not as one database
    // removed and another added.
    after.databases[0].alias = "b";
    after.databases[0].write = true;
    after.databases[0].production = true;
    after.apis[0].write = true;
    after.apis[0].production = true;
    after.board = true;
    after.board_record = true;
    const auto changes = card_changes_apply(session, false, after, services);
    // Seven settings change but five notes are expected: the API's production flag and
    // board_record add none of their own. Notes after the rename already use the new alias "b".
    EXPECT_EQ(changes.notes,
              (std::vector<std::string>{
                  "o banco \"a\" agora se chama \"b\" (use service=b)", "o banco \"b\" agora é leitura e escrita",
                  "o banco \"b\" foi marcado como PRODUÇÃO", "a API \"Pagamentos\" agora é leitura e escrita",
                  "o quadro de tarefas foi liberado para você"}));
    EXPECT_EQ(changes.reconfigure["type"], "reconfigure");
    EXPECT_FALSE(changes.model_or_effort);
    // The first call also moved the session's snapshot forward, so the same configuration now
    // shows no difference.
    EXPECT_TRUE(card_changes_apply(session, false, after, services).notes.empty());

    after.model = "sonnet";
    after.databases.clear();
    // With true as the second argument no notes are produced, even though the database is gone.
    // The snapshot is still replaced, and the new model is still flagged.
    const auto reset = card_changes_apply(session, true, after, services);
    EXPECT_TRUE(reset.notes.empty());
    EXPECT_TRUE(reset.model_or_effort);
    EXPECT_TRUE(session.card_snapshot.databases.empty());
}

}  // namespace
}  // namespace kestrova::orchestrator
