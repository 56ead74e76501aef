/*
 * Checks signature verification with keys and signatures made on the spot by the release fixture.
 * Most tests go through verify_error, which turns the outcome into text: empty when accepted, else
 * the message of the UpdateError. Comparing that text shows which check refused the input, and not
 * merely that one did.
 */
#include "app/updater/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/updater/update_error.hpp"
#include "app/updater/updater_settings.hpp"
#include "release_fixture.hpp"

namespace kestrova::app {
namespace {

using testing::Bytes;
using testing::SigningKey;
using testing::SignOptions;

const Bytes kData{'k', 'e', 's', 't', 'r', 'o', 'v', 'a'};

std::string verify_error(const std::string& public_key, std::span<const std::uint8_t> data,
                         const std::string& signature) {
    try {
        // The key is parsed inside the try as well, so a malformed key comes back as text just
        // like a bad signature.
        minisign_verify(minisign_public_key(public_key), data, signature);
        return "";
    } catch (const UpdateError& e) {
        return e.what();
    }
}

TEST(Minisign, AcceptsBothSignatureForms) {
    const SigningKey key;
    for (const bool prehashed : {true, false}) {
        SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
        EXPECT_EQ(verify_error(key.public_key(), kData, key.sign(kData, {.prehashed = prehashed})), "");
    }
}

// The trusted comment is what names the signed release: it comes back only
// through a signature that verifies, from either form of the file.
TEST(Minisign, GivesTheTrustedCommentItVerified) {
    const SigningKey key;
    const auto public_key = minisign_public_key(key.public_key());
    // With no shown comment, the fixture writes the signed one into the file, so both agree.
    const SignOptions sign{.prehashed = true, .trusted_comment = "kestrova 1.2.3 linux-x86_64", .shown_comment = {}};
    EXPECT_EQ(minisign_verify(public_key, kData, key.sign(kData, sign)), "kestrova 1.2.3 linux-x86_64");
    // This form takes the signature file's own text, while the call above takes the same file
    // wrapped in base64.
    EXPECT_EQ(minisign_verify_text(public_key, kData, key.signature_file(kData, sign)), "kestrova 1.2.3 linux-x86_64");
}

TEST(Minisign, RefusesWhatDoesNotVerify) {
    const SigningKey key, other;
    // Differs from kData in the last byte alone, a capital A.
    const Bytes changed{'k', 'e', 's', 't', 'r', 'o', 'v', 'A'};
    struct Case {
        const char* label;
        std::string signature;
        std::span<const std::uint8_t> data;
        const char* error;
    };
    // Each row breaks one thing. The second key has its own random id, so it is refused for being
    // another key before its signature counts. In the comment row the data's signature holds, and
    // only the second signature, which covers the first one plus the comment, fails.
    const Case cases[] = {
        {"other bytes, prehashed", key.sign(changed), kData, "A assinatura da atualização não confere."},
        {"other bytes, legacy", key.sign(changed, {.prehashed = false}), kData,
         "A assinatura da atualização não confere."},
        {"other key", other.sign(kData), kData, "A atualização foi assinada com uma chave diferente da desta versão."},
        {"trusted comment changed", key.sign(kData, {.shown_comment = "timestamp:1800000000"}), kData,
         "O comentário confiável da assinatura não confere."},
        {"not base64", "not base64!", kData, "A assinatura da atualização está ilegível."},
        {"too few lines", testing::base64("untrusted comment: x\nRWQ=\n"), kData,
         "A assinatura da atualização está ilegível."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(verify_error(key.public_key(), c.data, c.signature), c.error);
    }
}

// The key a build gets by default is a placeholder that verifies nothing, not
// even a signature made with the key id it names.
TEST(Minisign, TheBuildsDefaultKeyVerifiesNothing) {
    const auto key = minisign_public_key(updater_settings().pubkey);
    EXPECT_EQ(updater_settings().pubkey.size(), 152u);
    // The signer is given an id instead of drawing a random one, so the expected refusal is that
    // of the signature and not that of a different key.
    const SigningKey signer(std::array<std::uint8_t, 8>{});
    EXPECT_EQ(verify_error(updater_settings().pubkey, kData, signer.sign(kData)),
              "A assinatura da atualização não confere.");
}

TEST(Minisign, RefusesAPublicKeyThatIsNotOne) {
    // The second text carries four base64 characters, three bytes, where the fixture's keys hold
    // 42: two of algorithm, eight of id and 32 of key. The third opens with a line that lacks the
    // "untrusted comment:" prefix.
    for (const std::string text :
         {std::string("abc"), testing::base64("untrusted comment: x\nAAAA\n"),
          testing::base64("no comment\nRWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\n")})
        EXPECT_THROW(minisign_public_key(text), UpdateError) << text;
}

}  // namespace
}  // namespace kestrova::app
