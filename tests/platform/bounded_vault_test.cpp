#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bounded_vault.hpp"
#include "platform/memory_vault.hpp"
#include "tests/support/vault_service.hpp"
#include "tests/support/wait_until.hpp"

namespace kp = kestrova::platform;
using kestrova::test_support::kKeyringAnswerBound;
using kestrova::test_support::kService;
using kestrova::test_support::kWaitBound;
using kestrova::test_support::wait_until;
using namespace std::chrono_literals;

namespace {

// A keyring stand-in behind the bound; `bounds` kKeyringAnswerBound where a
// test waits them out on a keyring that does not answer, else longer than
// any test.
struct BoundedFixture {
    explicit BoundedFixture(kp::VaultBounds bounds) : vault(keyring, bounds) {}
    std::shared_ptr<kp::MemoryVault> keyring = std::make_shared<kp::MemoryVault>();
    kp::BoundedVault vault;
};

constexpr auto kNever = std::chrono::duration_cast<std::chrono::milliseconds>(1h);

// The outcome of a call: "ok", "unanswered", "locked" or "failed".
template <class Call>
std::string outcome(Call call) {
    try {
        call();
        return "ok";
    } catch (const kp::VaultUnanswered&) {
        return "unanswered";
    } catch (const kp::VaultLocked&) {
        return "locked";
    } catch (const kp::VaultError&) {
        return "failed";
    }
}

}  // namespace

// A keyring that answers is used as it is, locked or not.
TEST(BoundedVault, AnAnsweringKeyringIsUsedAsItIs) {
    BoundedFixture f({kNever, kNever, kNever});
    f.vault.write(kService, "a", "1");
    EXPECT_EQ(f.vault.read(kService, "a"), "1");
    EXPECT_EQ(f.vault.read_all(kService, "a"), std::vector<std::string>{"1"});
    EXPECT_FALSE(f.vault.create(kService, "a", "2"));
    EXPECT_TRUE(f.vault.remove(kService, "a"));
    f.keyring->lock(true);
    EXPECT_TRUE(f.vault.locked());
    EXPECT_EQ(outcome([&] { f.vault.read(kService, "a"); }), "locked");
    EXPECT_EQ(f.keyring->unlock_requests(), 1);
}

// A stopped keyring, or a prompt nobody answers, holds a call only until its
// bound; the prompt is closed then. A prompt left open is asked again by the
// next action; a stopped keyring once it answers again (see the quiet below).
TEST(BoundedVault, AKeyringThatDoesNotAnswerIsGivenUpAtItsBound) {
    const struct {
        const char* name;
        bool stopped;  // else: locked, with its prompt held open
    } rows[] = {{"stopped keyring", true}, {"prompt left open", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BoundedFixture f({kKeyringAnswerBound, kKeyringAnswerBound, kNever});
        if (row.stopped) {
            f.keyring->stop(true);
        } else {
            f.keyring->lock(true);
            f.keyring->hold_prompts(true);
        }
        EXPECT_EQ(outcome([&] { f.vault.write(kService, "a", "1"); }), "unanswered");
        EXPECT_TRUE(wait_until([&] { return f.keyring->prompts_open() == 0; }));
        f.keyring->stop(false);
        f.keyring->lock(false);
        EXPECT_TRUE(wait_until([&] { return outcome([&] { (void)f.vault.keyring_out_of_reach(); }) == "ok"; }));
        EXPECT_EQ(outcome([&] { f.vault.write(kService, "a", "2"); }), "ok");
        EXPECT_EQ(f.keyring->read(kService, "a"), "2");
        EXPECT_EQ(f.keyring->unlock_requests(), row.stopped ? 0 : 1);
    }
}

// While the keyring's unlock prompt is open for one call, another that would
// prompt is refused as by a locked keyring instead of opening a second one.
TEST(BoundedVault, WhileAPromptIsOpenNoOtherIsAskedFor) {
    BoundedFixture f({kNever, kNever, kNever});
    f.keyring->lock(true);
    f.keyring->hold_prompts(true);
    auto first = std::async(std::launch::async, [&] { return outcome([&] { f.vault.write(kService, "a", "1"); }); });
    ASSERT_TRUE(wait_until([&] { return f.keyring->prompts_open() == 1; }));
    EXPECT_EQ(outcome([&] { f.vault.read(kService, "b"); }), "locked");
    f.keyring->close_prompt(true);
    ASSERT_EQ(first.wait_for(kWaitBound), std::future_status::ready);
    EXPECT_EQ(first.get(), "ok");
    EXPECT_EQ(f.keyring->unlock_requests(), 1);
    EXPECT_EQ(f.keyring->most_prompts_open(), 1);
    EXPECT_EQ(f.vault.read(kService, "a"), "1");
}

// The exit gives the keyring's calls their share of it: a call the keyring
// answers meanwhile ends as it answers; past the share, one still waiting is
// given up (its prompt closed). While the stop holds, a later call fails at
// once, waiting on nothing; once it is let go, a call reaches the keyring as any.
TEST(BoundedVault, TheExitGivesTheCallsUnderWayTheirShareAndNoMore) {
    {
        SCOPED_TRACE("answered within the share");
        BoundedFixture f({kNever, kNever, kNever});
        f.keyring->stop(true);
        auto waiting =
            std::async(std::launch::async, [&] { return outcome([&] { f.vault.write(kService, "a", "1"); }); });
        auto stopping = std::async(std::launch::async, [&] { f.vault.stop(kWaitBound); });
        f.keyring->stop(false);
        ASSERT_EQ(waiting.wait_for(kWaitBound), std::future_status::ready);
        EXPECT_EQ(waiting.get(), "ok");
        ASSERT_EQ(stopping.wait_for(kWaitBound), std::future_status::ready);
        EXPECT_EQ(f.keyring->read(kService, "a"), "1");
    }
    {
        SCOPED_TRACE("past the share");
        BoundedFixture f({kNever, kNever, kNever});
        f.keyring->lock(true);
        f.keyring->hold_prompts(true);
        auto waiting = std::async(std::launch::async, [&] { return outcome([&] { f.vault.read(kService, "a"); }); });
        ASSERT_TRUE(wait_until([&] { return f.keyring->prompts_open() == 1; }));
        kp::VaultHold stopped = f.vault.stop(20ms);
        ASSERT_EQ(waiting.wait_for(kWaitBound), std::future_status::ready);
        EXPECT_EQ(waiting.get(), "unanswered");
        EXPECT_TRUE(wait_until([&] { return f.keyring->prompts_open() == 0; }));
        f.keyring->lock(false);
        f.keyring->stop(true);
        auto later =
            std::async(std::launch::async, [&] { return outcome([&] { f.vault.write(kService, "a", "1"); }); });
        const bool ended = later.wait_for(kWaitBound) == std::future_status::ready;
        f.keyring->stop(false);
        EXPECT_TRUE(ended) << "a call after the stop waited on the keyring";
        EXPECT_EQ(later.get(), "unanswered");
        stopped.reset();
        EXPECT_EQ(outcome([&] { f.vault.write(kService, "a", "2"); }), "ok");
        EXPECT_EQ(f.keyring->read(kService, "a"), "2");
    }
}

// A keyring stand-in that counts the questions that reach it.
class CountingKeyring final : public kp::Vault {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        ++asked;
        return kept.read(service, account);
    }
    void write(const std::string& service, const std::string& account, const std::string& secret) override {
        ++asked;
        kept.write(service, account, secret);
    }
    bool remove(const std::string& service, const std::string& account) override {
        ++asked;
        return kept.remove(service, account);
    }
    bool locked() override {
        ++asked;
        return kept.locked();
    }
    bool keyring_out_of_reach() override {
        ++asked;
        return kept.keyring_out_of_reach();
    }

    kp::MemoryVault kept;
    std::atomic<int> asked{0};
};

// A keyring behind a bound of kKeyringAnswerBound and a quiet of a minute
// after an unanswered call, by a clock the test moves.
struct QuietFixture {
    QuietFixture() {
        vault.answers_again_watch([this] { ++answered_again; });
    }
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    std::shared_ptr<kp::MemoryVault> keyring = std::make_shared<kp::MemoryVault>();
    kp::BoundedVault vault{keyring, {kKeyringAnswerBound, kKeyringAnswerBound, 60s}, [this] { return now; }};
    std::atomic<int> answered_again{0};
};

// After a call the keyring did not answer, it is not waited on for a while
// (calls fail at once, never reaching it) until that quiet is over by the
// vault's clock; the user asking again reaches it at the next call even
// within the quiet. One more question, asked once, waits for its answer.
TEST(BoundedVault, AKeyringThatDidNotAnswerIsAskedAgainWhenTheUserAsks) {
    auto now = std::chrono::steady_clock::now();
    auto keyring = std::make_shared<CountingKeyring>();
    kp::BoundedVault vault(keyring, {kKeyringAnswerBound, kKeyringAnswerBound, 60s}, [&] { return now; });
    keyring->kept.stop(true);
    const auto asked_by = [&](const std::function<void()>& call) {
        const int before = keyring->asked;
        EXPECT_EQ(outcome(call), "unanswered");
        return keyring->asked - before;
    };
    EXPECT_EQ(outcome([&] { vault.write(kService, "a", "1"); }), "unanswered");
    // Its question, and one more that waits for its answer.
    ASSERT_TRUE(wait_until([&] { return keyring->asked == 2; }));
    EXPECT_EQ(asked_by([&] { vault.write(kService, "a", "1"); }), 0);
    EXPECT_EQ(asked_by([&] { (void)vault.keyring_out_of_reach(); }), 0);
    vault.ask_again();
    EXPECT_EQ(asked_by([&] { vault.write(kService, "a", "1"); }), 1);
    EXPECT_EQ(asked_by([&] { vault.write(kService, "a", "1"); }), 0);
    now += 61s;
    EXPECT_EQ(asked_by([&] { vault.write(kService, "a", "1"); }), 1);
    keyring->kept.stop(false);
}

// The keyring that did not answer answers again (a stopped one goes on): the
// quiet ends then, without the user asking, and the vault says so once; a
// keyring that answers by itself all along is never told as answering again.
TEST(BoundedVault, AKeyringThatAnswersAgainIsAskedAtOnceAndTold) {
    QuietFixture f;
    EXPECT_EQ(outcome([&] { f.vault.write(kService, "a", "1"); }), "ok");
    f.keyring->stop(true);
    EXPECT_EQ(outcome([&] { f.vault.write(kService, "a", "2"); }), "unanswered");
    EXPECT_EQ(outcome([&] { f.vault.write(kService, "b", "2"); }), "unanswered");
    EXPECT_EQ(f.answered_again, 0);
    f.keyring->stop(false);
    EXPECT_TRUE(wait_until([&] { return f.answered_again == 1; })) << "the keyring's answer was not told";
    EXPECT_EQ(outcome([&] { f.vault.write(kService, "b", "3"); }), "ok");
    EXPECT_EQ(f.keyring->read(kService, "b"), "3");
    EXPECT_EQ(f.answered_again, 1);
}

// A caller that must answer at once (the window's close) asks a keyring that
// did not answer nothing, past its quiet or asked again too, and leaves the
// next call to another caller; once the keyring answered, it is asked as
// any. It waits on a keyring that stops meanwhile no longer than its own bound.
TEST(BoundedVault, ACallerThatMustAnswerAtOnceAsksNoKeyringThatDidNotAnswer) {
    {
        SCOPED_TRACE("after an unanswered call");
        auto now = std::chrono::steady_clock::now();
        auto keyring = std::make_shared<CountingKeyring>();
        kp::BoundedVault vault(keyring, {kKeyringAnswerBound, kKeyringAnswerBound, 60s}, [&] { return now; });
        std::atomic<bool> answered{false};
        vault.answers_again_watch([&] { answered = true; });
        keyring->kept.stop(true);
        EXPECT_EQ(outcome([&] { vault.write(kService, "a", "1"); }), "unanswered");
        now += 61s;
        vault.ask_again();
        const int asked = keyring->asked;
        {
            const kp::VaultNoWait at_once;
            EXPECT_EQ(outcome([&] { vault.write(kService, "b", "1"); }), "unanswered");
            EXPECT_THROW(vault.locked(), kp::VaultUnanswered);
        }
        EXPECT_EQ(keyring->asked, asked) << "the keyring was asked";
        keyring->kept.stop(false);
        ASSERT_TRUE(wait_until([&] { return answered.load(); }));
        const kp::VaultNoWait at_once;
        EXPECT_EQ(outcome([&] { vault.write(kService, "b", "2"); }), "ok");
        EXPECT_EQ(keyring->kept.read(kService, "b"), "2");
    }
    {
        SCOPED_TRACE("a keyring stopped since it answered");
        BoundedFixture f({kNever, kNever, kNever, kKeyringAnswerBound});
        EXPECT_EQ(outcome([&] { f.vault.write(kService, "a", "1"); }), "ok");
        f.keyring->stop(true);
        auto closing = std::async(std::launch::async, [&] {
            const kp::VaultNoWait at_once;
            return outcome([&] { f.vault.write(kService, "a", "2"); });
        });
        const bool ended = closing.wait_for(kWaitBound) == std::future_status::ready;
        f.keyring->stop(false);
        EXPECT_TRUE(ended) << "the caller that must answer at once waited on the keyring's own bound";
        EXPECT_EQ(closing.get(), "unanswered");
    }
}

// A keyring that leaves the bus (its process ended) while a call waits on its
// unlock prompt answers it never: the call ends then, as with a keyring that
// ended, not at the prompt's bound; the next call reaches whatever keyring
// runs then.
TEST(BoundedVault, ACallWaitingOnAKeyringThatLeavesTheBusEndsThen) {
    BoundedFixture f({kNever, kNever, kNever});
    f.keyring->lock(true);
    f.keyring->hold_prompts(true);
    auto waiting = std::async(std::launch::async, [&] { return outcome([&] { f.vault.write(kService, "a", "1"); }); });
    ASSERT_TRUE(wait_until([&] { return f.keyring->prompts_open() == 1; }));
    f.keyring->kill(false);
    const bool ended = waiting.wait_for(kWaitBound) == std::future_status::ready;
    f.keyring->close_prompt(false);
    ASSERT_TRUE(ended) << "the call waited on the prompt of a keyring that ended";
    EXPECT_EQ(waiting.get(), "failed");
    f.keyring->revive();
    f.keyring->lock(false);
    EXPECT_EQ(outcome([&] { f.vault.write(kService, "a", "2"); }), "ok");
}

namespace {

// A keyring whose next change (write or removal) the test holds once it has
// reached the keyring, until the test lets it through: given up meanwhile,
// it still lands then, as a request the keyring had already taken.
class HoldingKeyring final : public kp::Vault {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        return kept.read(service, account);
    }
    std::optional<kp::VaultCopy> read_copy(const std::string& service, const std::string& account) override {
        return kept.read_copy(service, account);
    }
    void write(const std::string& service, const std::string& account, const std::string& secret) override {
        pass();
        kept.write(service, account, secret);
        landed();
    }
    void write_copy(const std::string& service, const std::string& account, const kp::VaultCopy& copy) override {
        pass();
        kept.write_copy(service, account, copy);
        landed();
    }
    bool remove(const std::string& service, const std::string& account) override {
        pass();
        const bool removed = kept.remove(service, account);
        landed();
        return removed;
    }

    void hold_next() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int changes_landed() {
        std::lock_guard lock(mutex_);
        return landed_;
    }

    kp::MemoryVault kept;

private:
    void pass() {
        std::unique_lock lock(mutex_);
        if (!hold_) return;
        hold_ = false;
        held_ = true;
        changed_.wait(lock, [this] { return released_; });
        held_ = false;
    }
    void landed() {
        std::lock_guard lock(mutex_);
        ++landed_;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    bool held_ = false;
    bool released_ = false;
    int landed_ = 0;
};

}  // namespace

// A change of an entry that the keyring holds past its bound is given up,
// and so is each later change of the entry asked for meanwhile: those wait
// behind it and never reach the keyring, so nothing acknowledged is written
// over when the keyring lets the held one through. Changes asked for after
// that land in turn. The rows run side by side, each waiting out its bounds.
TEST(BoundedVault, AChangeGivenUpNeverLandsOverALaterOneOfItsEntry) {
    using Change = std::function<void(kp::Vault&)>;
    const auto write = [](const char* secret, std::uint64_t written) -> Change {
        return [=](kp::Vault& vault) { vault.write_copy(kService, "a", {secret, written}); };
    };
    const Change removal = [](kp::Vault& vault) { vault.remove(kService, "a"); };
    const struct {
        const char* name;
        Change held;
        Change later;
        std::optional<std::string> held_kept;  // what the entry holds once the held change lands
        std::optional<std::string> later_kept;
    } rows[] = {
        {"a write, then a later write", write("1", 10), write("2", 20), "1", "2"},
        {"a write, then a removal", write("1", 10), removal, "1", std::nullopt},
        {"a removal, then a write", removal, write("2", 20), std::nullopt, "2"},
    };
    std::vector<std::future<void>> runs;
    for (const auto& row : rows)
        runs.push_back(std::async(std::launch::async, [&row] {
            SCOPED_TRACE(row.name);
            auto keyring = std::make_shared<HoldingKeyring>();
            keyring->kept.write_copy(kService, "a", {"0", 5});
            kp::BoundedVault vault(keyring, {kKeyringAnswerBound, kKeyringAnswerBound, 0ms});
            keyring->hold_next();
            auto held = std::async(std::launch::async, [&] { return outcome([&] { row.held(vault); }); });
            ASSERT_TRUE(wait_until([&] { return keyring->holding(); }));
            const std::string later = outcome([&] { row.later(vault); });
            ASSERT_EQ(held.wait_for(kWaitBound), std::future_status::ready);
            EXPECT_EQ(held.get(), "unanswered");
            keyring->release();
            ASSERT_TRUE(wait_until([&] { return keyring->changes_landed() == (later == "ok" ? 2 : 1); }));
            EXPECT_EQ(later, "unanswered");
            EXPECT_EQ(keyring->kept.read(kService, "a"), later == "ok" ? row.later_kept : row.held_kept);
            EXPECT_EQ(outcome([&] { row.later(vault); }), "ok");
            EXPECT_EQ(keyring->kept.read(kService, "a"), row.later_kept);
        }));
    for (auto& run : runs) run.get();
}

// A write made before the one its entry took last is dropped, as the Secret
// Service answers the copy written last; after a removal it lands.
TEST(BoundedVault, AWriteMadeBeforeTheOneItsEntryTookIsDropped) {
    auto keyring = std::make_shared<kp::MemoryVault>();
    kp::BoundedVault vault(keyring, {kNever, kNever, kNever});
    vault.write_copy(kService, "a", {"2", 20});
    vault.write_copy(kService, "a", {"1", 10});
    EXPECT_EQ(keyring->read_copy(kService, "a"), (kp::VaultCopy{"2", 20}));
    vault.remove(kService, "a");
    vault.write_copy(kService, "a", {"1", 10});
    EXPECT_EQ(keyring->read(kService, "a"), "1");
}

// A keyring whose clear passes its locked entries by without a word (as
// libsecret's does on a locked collection): the removal asks to unlock it,
// and is refused as locked when the user dismisses that, the entry kept; once
// unlocked, the entry is removed.
TEST(BoundedVault, ARemovalALockedKeyringPassesByIsDoneOnlyOnceUnlocked) {
    for (const bool unlocks : {false, true}) {
        SCOPED_TRACE(unlocks ? "unlocked" : "unlock dismissed");
        BoundedFixture f({kNever, kNever, kNever});
        f.keyring->write(kService, "a", "1");
        f.keyring->clear_silently_while_locked(true);
        f.keyring->lock(true);
        f.keyring->answer_unlock(unlocks);
        EXPECT_EQ(outcome([&] { f.vault.remove(kService, "a"); }), unlocks ? "ok" : "locked");
        EXPECT_EQ(f.keyring->unlock_requests(), 1);
        f.keyring->lock(false);
        EXPECT_EQ(f.keyring->read(kService, "a"), unlocks ? std::nullopt : std::optional<std::string>("1"));
    }
}
