// The card secret lifecycle against its model (tests/storage/card_secrets_model.hpp)
// over many more sequences than the test suite runs, and longer ones:
// card_secrets_model_bench [sequences] [steps] [first seed]. Prints the seed,
// the failure and the steps of the first sequence that breaks the model, and
// how long the run took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/storage/card_secrets_model.hpp"

int main(int argc, char** argv) {
    const std::uint64_t sequences = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 40;
    const std::uint64_t first = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1'000'000;
    const auto began = std::chrono::steady_clock::now();
    for (std::uint64_t seed = first; seed < first + sequences; ++seed) {
        const auto failure = kestrova::storage::testing::CardSecretsModel(seed).run(steps);
        if (!failure) continue;
        std::printf("seed %llu: %s\nsteps:\n%s", static_cast<unsigned long long>(seed), failure->what.c_str(),
                    failure->steps.c_str());
        return 1;
    }
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%llu sequences of %d steps held the model in %.1f s\n", static_cast<unsigned long long>(sequences),
                steps, took);
    return 0;
}
