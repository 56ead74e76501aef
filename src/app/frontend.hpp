#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What the back end asks of a front end (desktop window or serve mode). Every
// method is thread-safe and never blocks on the page.
namespace kestrova::app {

class ChannelRegistry;

// A page connection (serve) or page load (desktop); ids are unique per front end.
using SessionId = std::uint64_t;

struct CallRef {
    SessionId session = 0;
    std::uint64_t id = 0;
};

struct ChannelRef {
    SessionId session = 0;
    std::uint64_t id = 0;
};

// A call's answer: JSON text of the result, or the error text.
struct Reply {
    bool ok = false;
    std::string text;
};

// JSON text, or raw bytes (terminal output).
using ChannelMessage = std::variant<std::string, std::vector<std::uint8_t>>;

class Frontend;

// The back end's hold on a front end. The handle, channels and replies reach
// the front end only through it, so that once its owner lets it go (at the
// end of the program, before the front end is destroyed) whatever still runs
// reaches nothing instead of a destroyed object. Thread-safe.
class FrontendLink {
public:
    explicit FrontendLink(Frontend& frontend) : frontend_(&frontend) {}
    FrontendLink(const FrontendLink&) = delete;
    FrontendLink& operator=(const FrontendLink&) = delete;

    // Runs `use` with the front end, unless it has been let go: then nothing
    // runs and the answer is false.
    template <class Use>
    bool with(Use&& use) {
        Frontend* frontend = enter();
        if (!frontend) return false;
        const Leave leave{this};
        use(*frontend);
        return true;
    }

    // From now on calls reach nothing; returns once the calls under way have
    // returned. Never from inside `with`.
    void let_go();

private:
    struct Leave {
        FrontendLink* link;
        ~Leave() { link->leave(); }
    };
    Frontend* enter();
    void leave();

    std::mutex mutex_;
    std::condition_variable idle_;
    Frontend* frontend_;
    std::size_t users_ = 0;
};

class Frontend {
public:
    Frontend();
    // Lets the link go if its owner has not: a front end must not be called
    // while it is destroyed, so owners let it go before that.
    virtual ~Frontend();

    virtual void reply(CallRef call, Reply reply) = 0;
    // `payload` is JSON text.
    virtual void emit(std::string_view event, std::string payload) = 0;
    // Messages of one channel carry increasing `seq` from 0; the page delivers them
    // in that order. Returns whether the channel's page is still there.
    virtual bool send(ChannelRef channel, std::uint64_t seq, ChannelMessage message) = 0;
    // Whether a page is there to take events now; what is emitted while none
    // is waits for the next one.
    virtual bool page_open() = 0;

    // The channels opened for this front end's pages, where the pages'
    // acknowledgements and departures find them.
    ChannelRegistry& channels() { return *channels_; }

    // What the back end holds this front end by.
    const std::shared_ptr<FrontendLink>& link() const { return link_; }

private:
    std::unique_ptr<ChannelRegistry> channels_;
    std::shared_ptr<FrontendLink> link_;
};

}  // namespace kestrova::app
