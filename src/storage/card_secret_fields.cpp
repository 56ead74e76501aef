#include "storage/card_secret_fields.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kestrova::storage {

namespace {

using nlohmann::json;

constexpr const char* kUnreadMark = "unread";
constexpr const char* kTimes = "at";

}  // namespace

std::optional<SecretField> SecretFields::find(const std::string& key) const {
    if (const auto found = fields.find(key); found != fields.end()) return found->second;
    if (whole) return SecretField{"", *whole};
    return std::nullopt;
}

bool SecretFields::knows(const std::set<std::string>& keys) const {
    return std::all_of(keys.begin(), keys.end(), [this](const std::string& key) { return find(key).has_value(); });
}

std::uint64_t SecretFields::written() const {
    std::uint64_t newest = whole.value_or(0);
    for (const auto& [key, field] : fields) newest = std::max(newest, field.at);
    return newest;
}

SecretFields secret_fields_of(const std::string& text, std::uint64_t written) {
    SecretFields copy;
    const json stored = json::parse(text, nullptr, false);
    if (!stored.is_object()) return copy;
    const auto mark = stored.find(kUnreadMark);
    const bool partial = mark != stored.end() && mark->is_boolean() && mark->get<bool>();
    const auto times = stored.find(kTimes);
    const bool timed = times != stored.end() && times->is_object();
    for (const auto& [key, value] : stored.items()) {
        if (!value.is_string()) continue;
        const json* at = nullptr;
        if (timed)
            if (const auto found = times->find(key); found != times->end() && found->is_number_unsigned()) at = &*found;
        // A partial copy of an earlier build left blank what it did not know.
        if (partial && !at && value.get_ref<const std::string&>().empty()) continue;
        copy.fields[key] = {value.get<std::string>(), at ? at->get<std::uint64_t>() : written};
    }
    if (!partial) copy.whole = written;
    return copy;
}

SecretFields secret_fields_none(std::uint64_t at) { return SecretFields{{}, at}; }

namespace {

// Whether `now` takes the place of `was`: it is newer; of one time (two
// copies written in the same millisecond), a value over a removal and the
// greater of two values, so that the join does not depend on which copy is
// read first.
bool wins(const SecretField& now, const std::optional<SecretField>& was) {
    if (!was) return true;
    if (now.at != was->at) return now.at > was->at;
    if (now.value.empty() != was->value.empty()) return was->value.empty();
    return now.value > was->value;
}

}  // namespace

void secret_fields_join(SecretFields& into, const SecretFields& other) {
    const SecretFields mine = into;
    for (const auto& [key, field] : other.fields)
        if (wins(field, mine.find(key))) into.fields[key] = field;
    if (other.whole)
        for (const auto& [key, field] : mine.fields)
            if (!other.fields.contains(key) && wins({"", *other.whole}, field)) into.fields[key] = {"", *other.whole};
    if (other.whole) into.whole = std::max(into.whole.value_or(0), *other.whole);
}

SecretText secret_fields_text(const SecretFields& copy, const std::set<std::string>* keys) {
    std::set<std::string> listed;
    if (keys) {
        listed = *keys;
    } else {
        for (const auto& [key, field] : copy.fields) listed.insert(key);
    }
    std::map<std::string, SecretField> kept;
    std::uint64_t written = 0;
    for (const auto& key : listed)
        if (auto field = copy.find(key)) {
            written = std::max(written, field->at);
            kept.emplace(key, std::move(*field));
        }
    if (kept.empty()) written = copy.written();
    const bool partial = !copy.knows(listed) || (!keys && !copy.whole);
    json stored = json::object();
    json times = json::object();
    for (const auto& [key, field] : kept) {
        stored[key] = field.value;
        // A partial copy's blank says something only with its time; a whole
        // copy's blank is as of the copy.
        if (field.value.empty() ? partial : field.at != written) times[key] = field.at;
    }
    if (!times.empty()) stored[kTimes] = std::move(times);
    if (partial) stored[kUnreadMark] = true;
    return {stored.dump(), written};
}

bool secret_fields_all_blank(const SecretFields& copy, const std::set<std::string>& keys) {
    return std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
        const auto field = copy.find(key);
        return field && field->value.empty();
    });
}

}  // namespace kestrova::storage
