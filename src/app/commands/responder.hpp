#pragma once

#include <memory>
#include <string>

#include "app/frontend.hpp"

namespace kestrova::app {

// The reply path of one call: answered exactly once. Move-only; one dropped
// without an answer (a task that never ran) rejects the call itself. An
// answer after the front end has been let go reaches nothing.
class Responder {
public:
    Responder(Frontend& frontend, CallRef call) : frontend_(frontend.link()), call_(call) {}
    Responder(Responder&& other) noexcept;
    Responder& operator=(Responder&&) = delete;
    Responder(const Responder&) = delete;
    ~Responder();

    // `json_text` is the result written as JSON.
    void resolve(std::string json_text);
    void reject(std::string text);

    bool answered() const { return answered_; }
    const std::shared_ptr<FrontendLink>& frontend() const { return frontend_; }
    CallRef call() const { return call_; }

private:
    void answer(Reply reply);

    std::shared_ptr<FrontendLink> frontend_;
    CallRef call_;
    bool answered_ = false;
};

}  // namespace kestrova::app
