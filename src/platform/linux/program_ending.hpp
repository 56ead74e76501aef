#pragma once

// What the single-instance listener needs of the ending signals (see
// program_ending_on_signals).
namespace kestrova::platform {

// Whether an ending signal was sent that may not have marked the program
// ending yet: one no thread has taken, or one a thread is taking (the kernel
// holds it back in that thread from its delivery until its handler returns).
bool ending_signal_under_way();

}  // namespace kestrova::platform
