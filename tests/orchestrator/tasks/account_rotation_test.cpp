/*
 * Runs scripted tasks through real sessions and checks which account each one ends on. A plan is
 * written first, then the graph is configured, the session opened and a task sent; the plan must
 * come first because the adapter acts on it from its start. A failed result is read as a spent
 * limit or a lost login, the account is marked, and the task then moves along the pool, waits for
 * a choice or ends as a failure. The outcome is read from the event log, from the session under
 * the lock and from the account marks, which are shared by all sessions.
 */
#include <algorithm>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/account_state.hpp"
#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/coordinator/coordinator_lookups.hpp"
#include "orchestrator/sessions/conversation_commands.hpp"
#include "orchestrator/tasks/account_choice.hpp"
#include "orchestrator/tasks/account_limits.hpp"
#include "orchestrator/tasks/task_queue.hpp"
#include "orchestrator/turns/instance_stop.hpp"
#include "orchestrator/turns/turn_cancel.hpp"
#include "tests/orchestrator/adapter_harness.hpp"
#include "tests/orchestrator/board_fixture.hpp"

// Sessions that hit a usage limit or lose their login move to another account
// of the pool, or wait for the user to choose one.
namespace kestrova::orchestrator::testing {
namespace {

using json = nlohmann::json;
using records::AgentEvent;

// The id serves twice: the adapter reports it as its session, and it names the conversation's file
// on disk. Both must agree for the file to be found and carried over.
constexpr const char* kConversation = "3f2a9c1e-7b4d-4e8a-9c0f-1a2b3c4d5e6f";

// The result is a list holding one step, so it can serve as a whole task script. A braced argument
// such as {"usage limit reached"} becomes a JSON array with one string, the shape "errors" has in
// a result.
json failing_turn(const json& errors) {
    return json::array(
        {{{"emit", {{"type", "result"}, {"payload", {{"error", true}, {"text", ""}, {"errors", errors}}}}}}});
}

// Builds a reading with a single window, so usage(97) stands for an account that is 97% used.
json usage(double percent) { return {{"provider", "anthropic"}, {"windows", {{{"usedPercent", percent}}}}}; }

class AccountRotationTest : public GraphTest {
protected:
    // The base set-up runs before the two folder paths are built. The folders are only named here;
    // a test that needs files in one creates them.
    void SetUp() override {
        GraphTest::SetUp();
        a_ = (home_.root() / "contas" / "a").string();
        b_ = (home_.root() / "contas" / "b").string();
    }

    // The test services open a session on the pool's last account, so B
    // comes first and the session starts on A.
    records::AgentConfig rotating() {
        records::AgentConfig config = agent();
        config.account_pool = {{b_, "B"}, {a_, "A"}};
        config.account_choices = {{a_, "A"}, {b_, "B"}};
        return config;
    }
    // There is no pool here, only a list of choices, so a spent limit cannot move the task by
    // itself and has to ask the user.
    records::AgentConfig fixed_on_a() {
        records::AgentConfig config = agent();
        config.account = a_;
        config.account_choices = {{a_, "A"}, {b_, "B"}};
        return config;
    }

    // A answers every task with `turn` after telling its conversation; B
    // answers as the plain test adapter does.
    void plan_for_a(const json& turn, const json& extra = json::object()) {
        // The task rule applies to texts containing "tarefa", such as "tarefa um"; a text like
        // "outra" falls through to the adapter's plain echo.
        json a = {{"onInit", {{{"emit", {{"type", "session"}, {"payload", {{"sessionId", kConversation}}}}}}}},
                  {"tasks", {{{"match", "tarefa"}, {"actions", turn}}}}};
        // update replaces whole top-level keys: an onInit given in extra takes the place of the
        // one above, and the conversation id is then not reported.
        a.update(extra);
        // The plan hangs on the account's folder, so the same task text fails on A and is echoed
        // on B.
        plan({{"accounts", {{a_, a}}}});
    }

    // A's copy of the conversation, so that it can be carried to B.
    void conversation_in_a() {
        const fs::path project = fs::path(a_) / "projects" / "-proj";
        fs::create_directories(project);
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before an adapter or a switch can look for it.
        std::ofstream(project / (std::string(kConversation) + ".jsonl")) << "{\"type\":\"user\"}\n";
    }

    AgentEvent wait_text(const std::string& kind, const std::string& text) {
        return events_.wait_for([&](const AgentEvent& e) {
            // value() throws on a payload that is not an object, so is_object must be tested
            // before it.
            return e.kind == kind && e.payload.is_object() && e.payload.value("text", "") == text;
        });
    }

    // Counts what has arrived so far. A count of zero or one proves something only after a wait
    // for an event that comes later than the one counted.
    std::size_t count(const std::string& kind) {
        std::size_t n = 0;
        for (const auto& e : events_.all()) n += e.kind == kind;
        return n;
    }

    std::string session_account() {
        auto held = lock();
        const CoordinatedSession* session = session_lookup(held.state(), "a1");
        // A missing session gives a text that equals no folder, so a comparison fails with a
        // readable value instead of dereferencing null.
        return session ? session->account : "(nenhuma)";
    }

    std::string a_;
    std::string b_;
};

TEST_F(AccountRotationTest, ALimitOnAutomaticRotationRerunsTheTaskOnTheNextAccountWithTheSameConversation) {
    conversation_in_a();
    plan_for_a(failing_turn({"You've hit your usage limit. Try again later."}));
    configure_graph({rotating()});
    open();
    // This pins the starting point: were the session on B already, the task would succeed and the
    // test would show nothing about rotation.
    ASSERT_EQ(session_account(), a_);

    ASSERT_EQ(send("tarefa um"), std::nullopt);
    // No reading was stored for A, yet the notice says 100%: the failure itself marks the account
    // as used up.
    wait_text("diagnostic",
              "Rodízio de contas: limite atingido na conta A (uso 100%); continuando na conta B com a mesma conversa.");
    const AgentEvent switched = events_.wait_kind("account_switched");
    // The event names the new account, by folder and by the display name from the configuration.
    EXPECT_EQ(switched.payload, (json{{"account", b_}, {"name", "B"}}));
    const AgentEvent result = events_.wait_kind("result");
    EXPECT_EQ(result.payload["error"], false);
    EXPECT_EQ(result.payload["text"], "tarefa um");
    EXPECT_EQ(count("result"), 1u) << "the failed turn reports no result";
    EXPECT_EQ(session_account(), b_);
    // B's adapter resumes the conversation carried into its folder.
    const json init = json::parse(events_.wait_received("init", 1)["line"].get<std::string>());
    EXPECT_EQ(init["resume"], kConversation);
    EXPECT_TRUE(fs::exists(fs::path(b_) / "projects" / "-proj" / (std::string(kConversation) + ".jsonl")));
    EXPECT_TRUE(accounts::account_is_exhausted(a_));
}

constexpr const char* kLoggedOut =
    "O Claude Code não está conectado a uma conta. Entre em Configurações › Contas e tente de novo.";

// The adapter sends an empty payload. The account, the message and the tool seen by the instance
// are filled in by the program.
json login_required() { return {{"emit", {{"type", "login_required"}, {"payload", json::object()}}}}; }

// Without another account to move to, a tool without a login keeps its
// session: the instance hears why in the program's words (the tool's would
// tell the user to type a command that does nothing here), and the next task,
// after a login in Contas, goes to the same adapter.
TEST_F(AccountRotationTest, ALostLoginWithNowhereToGoKeepsTheSessionAndSaysSoInPortuguese) {
    plan_for_a(failing_turn({"Not logged in · Please run /login"}));
    // Neither a pool nor choices are set, so there is no account to rotate to and none to offer.
    records::AgentConfig config = agent();
    config.account = a_;
    configure_graph({config});
    open();
    // The token changes when a session is reopened, so comparing it later shows whether the same
    // adapter took the next task.
    const std::string adapter = [&] { return lock()->sessions.at("a1").token; }();
    ASSERT_EQ(send("tarefa"), std::nullopt);
    EXPECT_EQ(events_.wait_kind("login_required").payload,
              (json{{"account", a_}, {"message", kLoggedOut}, {"tool", "claude"}}));
    const AgentEvent refused = events_.wait_kind("result");
    // The tool's own sentence came in through "errors" and must have been replaced, not added to.
    EXPECT_EQ(refused.payload["errors"], json::array({kLoggedOut}));
    EXPECT_EQ(refused.payload["loginRequired"], true);
    EXPECT_EQ(accounts::account_states().login(a_), accounts::LoginState::no);
    // The report tells the cause, where it would say the tool gave no plan limits.
    EXPECT_EQ(events_.wait_kind("flow_report").payload["loginRequired"], true);

    // "outra" does not match the rule for "tarefa", so the adapter echoes it. That stands in for a
    // tool that works again after a login.
    ASSERT_EQ(send("outra"), std::nullopt);
    const AgentEvent next = wait_text("result", "outra");
    EXPECT_EQ(next.payload["error"], false);
    EXPECT_EQ(lock()->sessions.at("a1").token, adapter);
    for (const auto& e : events_.all()) EXPECT_FALSE(is_state(e, "a1", "error"));
}

// An adapter that finds no login says so before it is ready, and refuses a
// task without the tool's words; the instance is told before its session
// shows as ready.
TEST_F(AccountRotationTest, AnAdapterThatFindsNoLoginIsHeardBeforeItIsReady) {
    // Index 0 takes the single step out of its list, so that the script is a flat list of two
    // steps: the notice, then a failed result with no error text.
    plan_for_a(json::array({login_required(), failing_turn(json::array())[0]}),
               {{"onInit", json::array({login_required()})}});
    records::AgentConfig config = agent();
    config.account = a_;
    configure_graph({config});
    open();
    const auto all = events_.all();
    // Gives the position of the first match, or the size of the log if there is none. A
    // login_required that never came would thus sort after "idle" and fail the comparison.
    const auto first = [&](auto match) { return std::ranges::find_if(all, match) - all.begin(); };
    EXPECT_LT(first([](const AgentEvent& e) { return e.kind == "login_required"; }),
              first([](const AgentEvent& e) { return is_state(e, "a1", "idle"); }));

    ASSERT_EQ(send("tarefa"), std::nullopt);
    // The adapter gave an empty error list, so the sentence can only come from the program.
    EXPECT_EQ(events_.wait_kind("result").payload["errors"], json::array({kLoggedOut}));
    // One notice comes from the start and one from the task.
    EXPECT_EQ(count("login_required"), 2u);
}

// The first four fields after the name describe the situation and the expected reason; the last
// two say how A must be marked afterwards, which does not depend on whether the task moved.
struct FailureCase {
    const char* name;
    json errors;
    bool background_running;
    bool other_exhausted;
    const char* rotation;  // the notice's reason, or nullptr for a plain failure
    accounts::LoginState a_login;
    bool a_limited;
};

class AccountFailureTest : public AccountRotationTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AccountFailureTest, TheFailureRotatesOrEndsAsAPlainFailedTurn) {
    const FailureCase& c = GetParam();
    json turn = failing_turn(c.errors);
    // The background task is announced before the failure, so it is still running when the program
    // decides. Changing the account would end the adapter that runs it, so the turn has to fail in
    // place.
    if (c.background_running)
        turn.insert(turn.begin(), json{{"emit", {{"type", "bg_task"}, {"payload", {{"taskId", "bg1"}}}}}});
    plan_for_a(turn);
    configure_graph({rotating()});
    // At 97% B counts as used up, which leaves the pool without a target. It is stored before the
    // session opens, so the decision already finds it.
    if (c.other_exhausted) accounts::account_usage_store(b_, usage(97));
    open();
    ASSERT_EQ(send("tarefa"), std::nullopt);

    // Only the beginning of the notice is compared, because its end depends on the usage and on
    // whether the conversation could be carried.
    if (c.rotation) {
        events_.wait_for([&](const AgentEvent& e) {
            return e.kind == "diagnostic" &&
                   e.payload.value("text", "")
                       .starts_with(std::string("Rodízio de contas: ") + c.rotation + " na conta A");
        });
        // The only result is the good one from B; the failed attempt on A is not reported.
        EXPECT_EQ(events_.wait_kind("result").payload["error"], false);
        EXPECT_EQ(session_account(), b_);
    } else {
        const AgentEvent result = events_.wait_kind("result");
        EXPECT_EQ(result.payload["error"], true);
        // A plain failure leaves the session in error on its old account, without a switch.
        events_.wait_for([](const AgentEvent& e) { return is_state(e, "a1", "error"); });
        EXPECT_EQ(count("account_switched"), 0u);
        EXPECT_EQ(session_account(), a_);
    }
    EXPECT_EQ(accounts::account_states().login(a_), c.a_login);
    EXPECT_EQ(accounts::account_is_exhausted(a_), c.a_limited);
}

// "login_wins" carries both sentences: the lost login decides, so A is marked as logged out and
// not as limited. In the last two rows nothing rotates, yet A is still marked as limited. The
// names become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountFailureTest,
    ::testing::Values(
        FailureCase{
            "limit", {"usage limit reached"}, false, false, "limite atingido", accounts::LoginState::unknown, true},
        FailureCase{"login_wins",
                    {"You've hit your limit", "Not logged in · Please run /login"},
                    false,
                    false,
                    "conta sem login",
                    accounts::LoginState::no,
                    false},
        FailureCase{
            "background_task", {"usage limit reached"}, true, false, nullptr, accounts::LoginState::unknown, true},
        FailureCase{
            "others_exhausted", {"usage limit reached"}, false, true, nullptr, accounts::LoginState::unknown, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct NearLimitCase {
    double peak;
    bool switches;
};

class NearLimitTest : public AccountRotationTest, public ::testing::WithParamInterface<NearLimitCase> {};

TEST_P(NearLimitTest, AReadingOf95OrMoreMovesTheNextTaskToAnotherAccountFirst) {
    configure_graph({rotating()});
    open();
    {
        auto held = lock();
        // The reading is recorded before a task is sent, so the decision falls when the next task
        // is about to go out, without any failed turn.
        account_limits_record(held, "a1", usage(GetParam().peak), true);
    }
    ASSERT_EQ(send("tarefa"), std::nullopt);
    EXPECT_EQ(events_.wait_kind("result").payload["error"], false);
    // At 94 the task stays on A, at 95 it runs on B.
    EXPECT_EQ(session_account(), GetParam().switches ? b_ : a_);
    // No conversation was reported or stored here, so the notice has to say that a new one begins.
    // The cast turns 95.0 into "95", as the notice shows whole numbers.
    if (GetParam().switches)
        wait_text("diagnostic", "Rodízio de contas: uso perto do limite na conta A (uso " +
                                    std::to_string(static_cast<int>(GetParam().peak)) +
                                    "%); continuando na conta B (nova conversa: o histórico não pôde ser levado).");
    else
        EXPECT_EQ(count("account_switched"), 0u);
}

// The two values lie directly on either side of the threshold.
INSTANTIATE_TEST_SUITE_P(Peaks, NearLimitTest, ::testing::Values(NearLimitCase{94, false}, NearLimitCase{95, true}));

TEST_F(AccountRotationTest, AFailedStartOnTheNextAccountEndsTheWorkAndLeavesNoProcess) {
    // The question comes before the failure and holds the turn open, which gives the test time to
    // queue a second task. The child started on init shows whether the old adapter's processes are
    // cleaned up.
    plan_for_a(
        json::array({{{"ask", {{"requestId", "r1"}, {"toolName", "Bash"}}}},
                     {{"emit",
                       {{"type", "result"},
                        {"payload", {{"error", true}, {"text", ""}, {"errors", {"usage limit reached"}}}}}}}}),
        {{"onInit",
          {{{"spawnChild", true}}, {{"emit", {{"type", "session"}, {"payload", {{"sessionId", kConversation}}}}}}}}});
    records::AgentConfig config = rotating();
    // The session opens on the last entry, A. The only other entry is a folder that cannot be
    // created, so the switch is tried and fails after the old account has been given up.
    config.account_pool = {{"/proibida", "Proibida"}, {a_, "A"}};
    configure_graph({config});
    open();
    const pid_t child = events_.wait_kind("child").payload["pid"].get<pid_t>();
    ASSERT_EQ(send("tarefa um"), std::nullopt);
    events_.wait_kind("approval");
    // The first turn is still waiting for its answer, so this task stays in the queue and must be
    // dropped along with the session.
    ASSERT_EQ(send("tarefa dois"), std::nullopt);
    {
        auto held = lock();
        // The answer lets the script run on to its failing result, which sets off the switch.
        ASSERT_EQ(permission_answer(held, "a1", "r1", true, std::nullopt), std::nullopt);
    }

    const AgentEvent error = events_.wait_kind("error");
    EXPECT_EQ(error.payload["message"],
              "Troca de conta falhou: Não foi possível criar a pasta da conta: Permission denied");
    // The failed task's flow ends; the waiting task never started one.
    EXPECT_EQ(events_.wait_kind("flow_report").payload["interrupted"], true);
    EXPECT_TRUE(process_ends(child));
    auto held = lock();
    // A failed switch removes the session record altogether, unlike a failed turn, which keeps it
    // in the error state.
    EXPECT_EQ(session_lookup(held.state(), "a1"), nullptr);
    EXPECT_TRUE(held->flows.empty());
}

// A reviewer whose switch fails ends the joint round it was in, or its
// developer would wait on the round for ever; the flow's card tells why.
TEST_F(AccountRotationTest, AFailedSwitchOfAReviewerCancelsItsJointRound) {
    // r2 asks a question before it approves, so its turn is certainly still open when r1's switch
    // fails, and its approval comes too late to count.
    const json approved = json::array(
        {{{"ask", {{"requestId", "r2-1"}, {"toolName", "Read"}}}},
         {{"emit",
           {{"type", "result"}, {"payload", {{"error", false}, {"text", "KESTROVA_APPROVED"}, {"reads", 1}}}}}}});
    const json implemented = json::array(
        {{{"emit", {{"type", "result"}, {"payload", {{"error", false}, {"text", "KESTROVA_IMPLEMENTED\nFeito."}}}}}}});
    // The general rules serve dev and r2. The rule under A's folder applies only to a session on
    // that account, which is how r1 alone runs into the limit.
    plan({{"echo", false},
          {"tasks", {{{"match", "FOCO-R2"}, {"actions", approved}}, {{"match", "tarefa"}, {"actions", implemented}}}},
          {"accounts",
           {{a_, {{"tasks", {{{"match", "FOCO-R1"}, {"actions", failing_turn({"usage limit reached"})}}}}}}}}});
    std::vector<records::AgentConfig> agents;
    for (const auto& [id, role] : {std::pair{"dev", records::Role::Desenvolvedor},
                                   {"r1", records::Role::Revisor},
                                   {"r2", records::Role::Revisor}}) {
        records::AgentConfig config = agent(id);
        config.role = role;
        agents.push_back(config);
    }
    // Only r1 gets a pool, with the folder that cannot be created as its sole way out.
    agents[1].account_pool = {{"/proibida", "Proibida"}, {a_, "A"}};
    std::vector<records::LinkConfig> links;
    for (const auto& [id, target, focus] : {std::tuple{"l1", "r1", "FOCO-R1"}, {"l2", "r2", "FOCO-R2"}}) {
        records::LinkConfig review = link(id, "dev", target, records::LinkMode::review);
        // The focus text is sent to the reviewer with its task, and the plan's rules match on it,
        // so each reviewer gets its own script.
        review.instructions = focus;
        links.push_back(review);
    }
    configure_graph(agents, links);
    for (const char* id : {"dev", "r1", "r2"}) open(id);
    // The id is read from the last card of the returned board, where the new card has been added.
    // The flow needs it so that its outcome can be written on the card.
    const std::string card =
        storage::board_update(test_boards(), "w1",
                              records::Action{records::Action::CreateCard{
                                  storage::board_get(test_boards(), "w1").columns[0].id, {"Busca", {}, {}, {}}}})
            .cards.back()
            .id;
    // The pid is read before the round starts, as r1's record is gone once its switch has failed.
    const pid_t reviewer = lock()->sessions.at("r1").child->pid();

    SendRequest request;
    request.id = "dev";
    request.text = "tarefa";
    request.board = card;
    ASSERT_EQ(agent_send(coordinator(), std::move(request)), std::nullopt);
    const std::string failure = "Troca de conta falhou: Não foi possível criar a pasta da conta: Permission denied";
    EXPECT_EQ(events_.wait_kind("error", "r1").payload["message"], failure);
    EXPECT_EQ(events_.wait_kind("flow_cancelled", "r2").payload["message"],
              "Rodada interrompida: Uma instância encerrou ou falhou. O fluxo conjunto foi interrompido; nenhuma "
              "aprovação parcial libera os testes. O fluxo não foi concluído com sucesso.");
    events_.wait_kind("needs_attention", "dev");
    // The round must be gone as well as its reviewer, since dev would otherwise keep waiting for a
    // partner that no longer exists.
    EXPECT_TRUE(lock()->groups.empty());
    EXPECT_TRUE(process_ends(reviewer));

    // r2's turn still holds the flow; once it ends the flow is reported.
    events_.wait_kind("approval", "r2");
    {
        auto held = lock();
        ASSERT_EQ(permission_answer(held, "r2", "r2-1", true, std::nullopt), std::nullopt);
    }
    EXPECT_EQ(events_.wait_kind("flow_report", "dev").payload["interrupted"], true);
    records::Card stored;
    // If the card were missing, stored would keep its default value and the check for comments
    // below would fail.
    for (const auto& c : storage::board_get(test_boards(), "w1").cards)
        if (c.id == card) stored = c;
    ASSERT_FALSE(stored.comments.empty());
    EXPECT_EQ(stored.comments.back().text, "A tarefa não terminou: " + failure);
    EXPECT_EQ(session_lookup(lock().state(), "r1"), nullptr);
}

TEST_F(AccountRotationTest, AFixedAccountWaitsForTheUsersChoiceAndTheSwitchContinuesTheTask) {
    conversation_in_a();
    plan_for_a(failing_turn({"You've hit your usage limit. Try again later."}));
    configure_graph({fixed_on_a()});
    open();
    ASSERT_EQ(send("tarefa um"), std::nullopt);

    const AgentEvent choice = events_.wait_kind("account_choice");
    // Both accounts are configured as choices, but only B is offered: A is the one that just ran
    // out. The chat is null because the task came from no chat.
    EXPECT_EQ(choice.payload, (json{{"account", a_},
                                    {"chatId", nullptr},
                                    {"choices", {{{"dir", b_}, {"name", "B"}}}},
                                    {"reason", "Limite atingido"}}));
    wait_text("diagnostic",
              "Limite atingido na conta A (uso 100%). A tarefa ficou em espera: escolha outra conta para continuar ou "
              "pare a instância.");
    // While the choice is open the session shows as idle and the task has no result; it is held
    // back, not failed.
    EXPECT_EQ(lock()->sessions.at("a1").state, records::AgentState::idle);
    EXPECT_EQ(count("result"), 0u);

    {
        auto held = lock();
        // get<bool> throws if the switch was refused with a message, so the test fails here. The
        // switch only moves the session; session_pump then sends the task that was waiting.
        EXPECT_EQ(std::get<bool>(switch_account(held, "a1", b_)), true);
        session_pump(held, "a1");
    }
    wait_text("diagnostic", "Conta trocada: A (uso 100%) → B, com a mesma conversa; a tarefa em espera continua.");
    const AgentEvent result = events_.wait_kind("result");
    EXPECT_EQ(result.payload["error"], false);
    EXPECT_EQ(result.payload["text"], "tarefa um");
    EXPECT_EQ(session_account(), b_);
}

// An account known to be logged out is no way on: the task is never sent to it.
TEST_F(AccountRotationTest, ALostLoginOffersNoAccountThatIsLoggedOutEither) {
    plan_for_a(failing_turn({"Not logged in · Please run /login"}));
    configure_graph({fixed_on_a()});
    // The mark is set before the session opens, so B is ruled out by the time A's login fails.
    // With nothing left to offer, the task is refused instead of being held.
    accounts::account_mark_logged_out(b_);
    open();
    ASSERT_EQ(send("tarefa"), std::nullopt);
    const AgentEvent refused = events_.wait_kind("result");
    EXPECT_EQ(refused.payload["loginRequired"], true);
    EXPECT_EQ(count("account_choice"), 0u);
    EXPECT_EQ(session_account(), a_);
}

TEST_F(AccountRotationTest, ARefusedSwitchChangesNothing) {
    // The script ends with a question that nobody answers, so the turn stays open for the refusal
    // checked further down.
    plan_for_a(json::array({{{"ask", {{"requestId", "r1"}, {"toolName", "Bash"}}}}}));
    configure_graph({fixed_on_a()});
    open();
    const auto token = [&] { return lock()->sessions.at("a1").token; };
    const std::string before = token();

    struct Refusal {
        const char* id;
        std::string folder;
        // A string is a refusal with its reason. false means that nothing had to be done, as for
        // an account already in use, and true that the session was moved.
        std::variant<bool, std::string> expected;
    };
    const std::vector<Refusal> idle = {
        {"nada", b_, std::string("Instância não configurada.")},
        {"a1", "/outra", std::string("Conta não encontrada para esta ferramenta.")},
        {"a1", a_, false},
    };
    for (const auto& r : idle) {
        SCOPED_TRACE(r.folder);
        auto held = lock();
        EXPECT_EQ(switch_account(held, r.id, r.folder), r.expected);
    }
    ASSERT_EQ(send("tarefa"), std::nullopt);
    events_.wait_kind("approval");
    {
        auto held = lock();
        EXPECT_EQ(
            switch_account(held, "a1", b_),
            (std::variant<bool, std::string>(std::string("Espere a tarefa atual terminar para trocar de conta."))));
    }
    // An unchanged token shows that none of the calls reopened the session.
    EXPECT_EQ(token(), before);
    {
        auto held = lock();
        stop_instance(held, "a1");
        // After the stop, the same request is no longer refused for a running task: it returns
        // false, and no switch is announced.
        EXPECT_EQ(switch_account(held, "a1", b_), (std::variant<bool, std::string>(false)));
    }
    EXPECT_EQ(count("account_switched"), 0u);
}

TEST_F(AccountRotationTest, AStaleChoiceIsClearedOnceByChatStopAndNotByAConfigurationThatKeepsItsTask) {
    plan_for_a(failing_turn({"usage limit reached"}));
    configure_graph({fixed_on_a()});
    open();
    SendRequest request;
    request.id = "a1";
    request.text = "tarefa do chat";
    request.chat = "c1";
    ASSERT_EQ(agent_send(coordinator(), std::move(request)), std::nullopt);
    EXPECT_EQ(events_.wait_kind("account_choice").payload["chatId"], "c1");

    // The same configuration is applied again while the choice is open. The held task is still
    // there, so the choice must survive.
    configure_graph({fixed_on_a()});
    EXPECT_EQ(count("account_choice_cleared"), 0u);
    {
        auto held = lock();
        // Stopping the chat drops the held task, and a choice without its task has no purpose, so
        // the instance is told to withdraw it.
        chat_stop_all(held, "c1");
    }
    EXPECT_EQ(events_.wait_kind("account_choice_cleared").payload, json::object());
    configure_graph({fixed_on_a()});
    {
        auto held = lock();
        // The choice is already gone, so this further call finds nothing to clear and must not
        // announce it a second time.
        account_choice_clear_stale(held, "a1");
        EXPECT_FALSE(held->sessions.at("a1").pending_account_choice.has_value());
    }
    EXPECT_EQ(count("account_choice_cleared"), 1u);
}

TEST_F(AccountRotationTest, UsageReadingsAreKeptPerToolAndTheFlowKeepsItsFirstOne) {
    configure({agent()});
    auto held = lock();
    // The sessions are put into the map by hand, without an adapter, because only the bookkeeping
    // of readings is tested.
    held->sessions.emplace("a1~bg~00000001", CoordinatedSession{});
    CoordinatedSession session;
    session.current_task = task_new("tarefa");
    held->flows[session.current_task->root_id] = FlowState{};
    // The root id is copied here because the session is moved into the map on the next line.
    const std::string root = session.current_task->root_id;
    held->sessions.emplace("a1", std::move(session));

    account_limits_record(held, "sem-sessao", usage(10), true);
    EXPECT_TRUE(held->limits.empty()) << "no tool to keep it under";
    account_limits_record(held, "a1~bg~00000001", usage(20), false);
    EXPECT_TRUE(held->limits.empty()) << "a worker is no configured instance";
    // The last argument decides whether the reading may also be noted on the flow. 30 with false
    // updates only the tool's latest value, 40 with true becomes the flow's first reading, and 50
    // replaces the latest value but not the first, so the two end at 50 and 40.
    account_limits_record(held, "a1", usage(30), false);
    account_limits_record(held, "a1", usage(40), true);
    account_limits_record(held, "a1", usage(50), true);
    EXPECT_EQ(held->limits["claude"], usage(50));
    EXPECT_EQ(held->flows[root].start_limits, (std::map<std::string, json>{{"claude", usage(40)}}));
    // A reading that is not an object is ignored and does not overwrite the last good one.
    account_limits_record(held, "a1", json("texto"), true);
    EXPECT_EQ(held->limits["claude"], usage(50));
    // The handmade sessions are removed under the same guard, so the tear-down meets no session
    // without an adapter.
    held->sessions.clear();
}

// chat_stop walks every session. Here its pass over a1 pumps a1, whose
// oversized task cancels a joint round; that pumps the round's developer b1,
// whose switch to the next account fails and takes its record away before
// the walk reaches it.
TEST_F(AccountRotationTest, ChatStopGoesOnWhenAnEarlierPassRemovedASession) {
    records::AgentConfig developer = agent("b1");
    developer.account_pool = {{"/proibida", "Proibida"}, {a_, "A"}};
    configure_graph({agent("a1"), developer});
    open("a1");
    open("b1");
    // The mark is set only after both sessions are open. b1 is therefore still on A, and has to
    // leave it as soon as it is given a task.
    accounts::account_mark_limited(a_);
    auto task = [](const std::string& id) {
        FlowTask t;
        t.id = id;
        t.root_id = "r-" + id;
        return t;
    };
    {
        auto held = lock();
        ReviewGroup round;
        round.developer = "b1";
        round.task = task("dev");
        held->groups["g1"] = round;
        FlowTask chat = task("q1");
        chat.chat_id = "c1";
        FlowTask oversized = task("q2");
        // The group id ties the task to the round g1, so a failure to send it cancels that round.
        oversized.group = TaskGroup{"g1"};
        // The text alone fills the line limit, so with the JSON around it the command is too long
        // and cannot be sent.
        oversized.text = std::string(kAdapterLineLimit, 'x');
        CoordinatedSession& a1 = *session_lookup(held.state(), "a1");
        // q1 belongs to the chat and is dropped by the stop, which makes q2 the next task when a1
        // is pumped.
        a1.queue = {chat, oversized};
        // The choice refers to a task that is not in the queue, so it is stale before the stop
        // begins.
        a1.pending_account_choice = "já saiu da fila";
        // b1 needs a waiting task, or pumping it would give no reason to change the account.
        session_lookup(held.state(), "b1")->queue.push_back(task("q3"));

        const ChatStopResult stopped = chat_stop_all(held, "c1");
        EXPECT_EQ(stopped.agents, std::vector<std::string>{"a1"});
        // b1's record is gone when the call returns, so a walk still holding a pointer or iterator
        // to it would have read freed memory.
        EXPECT_EQ(session_lookup(held.state(), "b1"), nullptr);
    }
    EXPECT_EQ(events_.wait_kind("error", "b1").payload["message"],
              "Troca de conta falhou: Não foi possível criar a pasta da conta: Permission denied");
    // The lock can still be taken, so no exception escaped while the stop held it.
    EXPECT_TRUE(coordinator().lock().has_value());
}

}  // namespace
}  // namespace kestrova::orchestrator::testing
