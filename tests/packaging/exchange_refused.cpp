// Runs a program on a file system that refuses to exchange two folders, as
// some do (renameat2's RENAME_EXCHANGE answers EINVAL): the update's swap
// fails there while everything else works. Usage: exchange_refused PROGRAM [ARG...]
#include <unistd.h>

#include "tests/support/rename_exchange_refused.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || !kestrova::test_support::refuse_rename_exchange()) return 127;
    ::execv(argv[1], argv + 1);
    return 127;
}
