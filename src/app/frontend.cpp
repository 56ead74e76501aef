/*
 * Counts the calls inside a front end so that letting it go can wait for them.
 */
#include "app/frontend.hpp"

#include "app/channel.hpp"

namespace kestrova::app {

Frontend* FrontendLink::enter() {
    std::lock_guard lock(mutex_);
    // Counted only on success, since `with` calls leave() only then.
    if (frontend_) ++users_;
    return frontend_;
}

void FrontendLink::leave() {
    std::lock_guard lock(mutex_);
    if (--users_ == 0) idle_.notify_all();
}

void FrontendLink::let_go() {
    std::unique_lock lock(mutex_);
    // Cleared before the wait, so no new call can enter and the count can only fall.
    frontend_ = nullptr;
    idle_.wait(lock, [this] { return users_ == 0; });
}

Frontend::Frontend() : channels_(std::make_unique<ChannelRegistry>()), link_(std::make_shared<FrontendLink>(*this)) {}

Frontend::~Frontend() { link_->let_go(); }

}  // namespace kestrova::app
