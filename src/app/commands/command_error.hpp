#pragma once

#include <stdexcept>

namespace kestrova::app {

// A handler's failure: the message is a complete Portuguese sentence that the
// page shows unchanged.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestrova::app
