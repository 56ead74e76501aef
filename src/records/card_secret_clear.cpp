/*
 * Runs the codec macro for CardSecretClear, whose six keys are all required.
 */
#include "records/card_secret_clear.hpp"

#include "base/record/codec.hpp"

KESTROVA_RECORD(kestrova::records::CardSecretClear);
