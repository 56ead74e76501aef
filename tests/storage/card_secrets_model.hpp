// A randomised model of the card secret lifecycle: a user typing and clearing
// secret fields, saves, reloads (the secrets a load lacked read once it is
// drawn, and saved or not before the user types), second pages, exits and
// starts, and the keyring answering, locked (its clear passing the locked
// entries by without a word, as libsecret's does), stopped, absent, killed
// mid-call (the calls it held failing, taken or not), or dying while a save
// waits on its unlock prompt (that save must end then, not at the prompt's
// bound), in random order. A stopped keyring holds each call past its bound
// and takes it, in turn, once it goes on, as gnome-keyring takes the
// requests it received while stopped. After every step each field a page
// shows is the newest value the user gave and the program acknowledged (a
// landed save), or blank in a card said to be unread; never blank otherwise,
// never older. A field the page was given a value of (by its load or a read
// it took) and the user cleared is cleared: the save names it. A blank sent
// for a field of a card some page could not read whole, a field the pages
// never sent filled and this page was never given, says nothing of it (a
// read may have given it to
// another page): that clear is not acknowledged, and the page shows it until
// it loads again. At the end a start with the keyring answering shows every
// field as last given, and the keyring holds them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "card_secret_keyring_states.hpp"
#include "card_secret_page.hpp"
#include "card_secrets_fixture.hpp"
#include "storage/card_secret_vault.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::storage::testing {

struct ModelFailure {
    std::string what;
    std::string steps;  // the steps taken, in order
};

class CardSecretsModel {
public:
    // Each keyring call is given up at a short bound. The stand-in answers
    // within it unless it is stopped; on a machine too busy for that, a call
    // given up is one more the program must take as the keyring's silence,
    // so the verdict does not depend on the machine's speed.
    explicit CardSecretsModel(std::uint64_t seed) : random_(seed) {
        keyring_->clock([this] { return f_.now; });
        keyring_->keep_calls_given_up(true);
        keyring_->clear_silently_while_locked(true);
    }

    // nullopt when every check held over `steps` random steps.
    std::optional<ModelFailure> run(int steps) {
        start_ = std::make_unique<VaultStart>(f_, keyring_, kShortBounds);
        page_.load(start_->store);
        page_.state = cards_with(given_[0], given_[1], given_[2], given_[3]);
        page_.save(start_->store);
        for (int step = 0; step < steps && !failure_; ++step) {
            f_.now += 10;
            act();
            if (!failure_) check(page_, typed_);
        }
        if (!failure_) finish();
        if (!failure_) return std::nullopt;
        return ModelFailure{*failure_, steps_};
    }

private:
    static constexpr platform::VaultBounds kTestBounds{test_support::kKeyringAnswerBound,
                                                       test_support::kKeyringAnswerBound, std::chrono::minutes(1)};
    // Short enough to keep runs with a stopped keyring fast. An unlock
    // prompt is held open only while the keyring dies: its bound is never
    // waited out unless a call misses that.
    static constexpr platform::VaultBounds kShortBounds{std::chrono::milliseconds(50), std::chrono::hours(1),
                                                        std::chrono::minutes(1)};

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    void note(const std::string& step) { steps_ += step + "\n"; }

    void act() {
        switch (pick(10)) {
            case 0:
            case 1: {
                const std::size_t slot = pick(std::size(kSecretSlots));
                const std::string value = "v" + std::to_string(++typed_count_);
                note("type " + std::string(kSecretSlots[slot].pointer) + " " + value);
                page_.type(kSecretSlots[slot], value, f_.now);
                typed_[slot] = value;
                break;
            }
            case 2: {
                const std::size_t slot = pick(std::size(kSecretSlots));
                if (page_.shown(kSecretSlots[slot]).empty()) break;
                note("clear " + std::string(kSecretSlots[slot].pointer));
                page_.type(kSecretSlots[slot], "", f_.now);
                typed_[slot] = "";
                break;
            }
            case 3:
            case 4:
                save();
                break;
            case 5:
                note("reload");
                load();
                break;
            case 6: {
                note("second page");
                SecretsPage second;
                second.load(start_->store);
                check(second, {});
                break;
            }
            case 7:
                note("try again");
                card_secrets_keep(start_->store, true);
                fetch();
                break;
            case 8:
                dies_mid_prompt();
                break;
            default:
                if (pick(2) == 0) {
                    constexpr KeyringState kStates[] = {
                        KeyringState::answering, KeyringState::answering, KeyringState::locked,
                        KeyringState::locked,    KeyringState::absent,    KeyringState::absent,
                        KeyringState::stopped,   KeyringState::stopped,   KeyringState::killed};
                    keyring_state_ = kStates[pick(std::size(kStates))];
                    const bool land = pick(2) == 0;
                    note(std::string("keyring ") + keyring_state_name(keyring_state_) +
                         (keyring_state_ == KeyringState::killed && land ? ", the calls it held taken" : ""));
                    keyring_set(*start_, *keyring_, keyring_state_, land);
                } else {
                    restart(kShortBounds);
                }
        }
    }

    // A value is typed, and the keyring, locked, dies while the save waits
    // on its unlock prompt: the save ends then, the value kept for a keyring
    // to come.
    void dies_mid_prompt() {
        const std::size_t slot = pick(std::size(kSecretSlots));
        const std::string value = "v" + std::to_string(++typed_count_);
        note("type " + std::string(kSecretSlots[slot].pointer) + " " + value + "; the keyring, locked, dies while " +
             "the save waits on its unlock prompt");
        page_.type(kSecretSlots[slot], value);
        typed_[slot] = value;
        keyring_state_ = KeyringState::answering;
        keyring_set(*start_, *keyring_, keyring_state_);
        keyring_->lock(true);
        keyring_->hold_prompts(true);
        auto saving = std::async(std::launch::async, [this] { save(); });
        (void)test_support::wait_until([&] {
            return keyring_->prompts_open() > 0 ||
                   saving.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        keyring_->kill(false);
        const bool ended = saving.wait_for(test_support::kWaitBound) == std::future_status::ready;
        keyring_->hold_prompts(false);
        if (!ended) keyring_->close_prompt(false);
        saving.get();
        if (!ended) failure_ = "a save waited on the unlock prompt of a keyring that died";
        keyring_state_ = KeyringState::killed;
        keyring_set(*start_, *keyring_, keyring_state_);
    }

    void save() {
        note("save");
        std::set<std::size_t> unheard;
        start_->store.with_state([&](WorkspaceStoreState& state) {
            for (const auto& [slot, value] : typed_) {
                const SecretSlot& at = kSecretSlots[slot];
                if (value.empty() && state.secrets.unread.contains(at.entry) &&
                    !state.secrets.shown[at.entry].contains(at.key) && !page_.was_given(at))
                    unheard.insert(slot);
            }
        });
        const json answer = page_.save(start_->store);
        if (answer.contains("stale")) {
            failure_ = "a save was refused as stale: " + answer.dump();
            return;
        }
        std::erase_if(typed_, [&](const auto& typed) {
            if (unheard.contains(typed.first)) return false;
            given_[typed.first] = typed.second;
            return true;
        });
        // The page reads the cards the keyring now holds whole.
        if (answer.contains("secretsUnstored") && answer["secretsUnstored"].contains("read")) fetch();
    }

    // The page takes what workspaces_secrets gives, and saves it unless the
    // user types first. A slot the user cleared is blank as it was loaded: the
    // page takes the read value into it, and shows it.
    void fetch() {
        if (!page_.fetch(start_->store)) return;
        for (auto& [slot, value] : typed_) value = page_.shown(kSecretSlots[slot]);
        if (pick(2) == 0) save();
    }
    // `saved`: the page saves what the load's read of the pending secrets gave.
    void load(bool saved = false) {
        typed_.clear();
        if (page_.load(start_->store) && (saved || pick(2) == 0)) save();
    }

    void restart(const platform::VaultBounds& bounds, bool saved = false) {
        note("exit and start");
        program_exit(*start_);
        start_.reset();
        f_.now += 1000;
        start_ = std::make_unique<VaultStart>(f_, keyring_, bounds);
        keyring_set(*start_, *keyring_, keyring_state_);
        load(saved);
    }

    void check(SecretsPage& page, const std::map<std::size_t, std::string>& typed) {
        for (std::size_t i = 0; i < std::size(kSecretSlots); ++i) {
            const SecretSlot& slot = kSecretSlots[i];
            const std::string shown = page.shown(slot);
            if (const auto mine = typed.find(i); mine != typed.end()) {
                if (shown != mine->second) failure_ = std::string(slot.pointer) + " lost what was typed: " + shown;
                continue;
            }
            if (shown == given_[i] || (shown.empty() && page.unread.contains(slot.card))) continue;
            failure_ = std::string(slot.card) + slot.pointer + " shows \"" + shown + "\", the newest given is \"" +
                       given_[i] + "\"" + (page.unread.contains(slot.card) ? " (unread)" : "");
            return;
        }
    }

    // A start with the keyring answering, within the tests' bound, gives
    // every field as last given, and the keyring then holds them.
    void finish() {
        keyring_state_ = KeyringState::answering;
        keyring_set(*start_, *keyring_, keyring_state_);
        restart(kTestBounds, true);
        if (!page_.unread.empty()) {
            failure_ = "with the keyring answering, " + *page_.unread.begin() + " is unread; the keyring holds " +
                       keyring_->read(test_support::kService, "api-card:w0:a1").value_or("nothing") + " " +
                       keyring_->read(test_support::kService, "database-card:w0:d1").value_or("nothing");
            return;
        }
        check(page_, {});
        if (failure_) return;
        const auto stored = [&](const std::string& entry) {
            const auto text = keyring_->read(test_support::kService, entry);
            return text ? json::parse(*text) : json::object();
        };
        const json api = stored("api-card:w0:a1");
        const json database = stored("database-card:w0:d1");
        const std::array<std::string, 4> kept{api.value("token", ""), api.value("password", ""),
                                              api.value(kSecretSlots[2].key, ""), database.value("password", "")};
        if (kept != given_ || api.contains("unread") || database.contains("unread"))
            failure_ = "the keyring holds " + api.dump() + " " + database.dump();
    }

    SecretsFixture f_;
    std::shared_ptr<platform::MemoryVault> keyring_ = std::make_shared<platform::MemoryVault>();
    std::unique_ptr<VaultStart> start_;
    KeyringState keyring_state_ = KeyringState::answering;
    SecretsPage page_;
    // The newest value of each slot that a landed save gave.
    std::array<std::string, 4> given_{"tok-0", "pw-0", "hdr-0", "db-0"};
    // Typed since the last landed save.
    std::map<std::size_t, std::string> typed_;

    int typed_count_ = 0;
    std::mt19937_64 random_;
    std::optional<std::string> failure_;
    std::string steps_;
};

}  // namespace kestrova::storage::testing
