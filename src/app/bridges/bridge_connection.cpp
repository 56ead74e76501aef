/*
 * Gives a handler thread blocking line reads with a timeout on top of asynchronous socket calls.
 * Each read starts an operation, runs the connection's own I/O context for at most the timeout,
 * and cancels what is left. The completion handlers write to local variables by reference, so no
 * method may return while one is still pending.
 */
#include "app/bridges/bridge_connection.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <functional>

#include "app/bridges/bridge_connection_impl.hpp"

namespace kestrova::app {

namespace asio = boost::asio;

BridgeConnection::BridgeConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BridgeConnection::BridgeConnection(BridgeConnection&&) noexcept = default;
BridgeConnection::~BridgeConnection() { close(); }

std::optional<BridgeConnection::Line> BridgeConnection::read_line(std::chrono::milliseconds timeout,
                                                                  std::size_t max_bytes) {
    if (!impl_) return std::nullopt;
    Line line;
    bool done = false;
    bool failed = false;
    asio::async_read_until(impl_->socket, asio::dynamic_buffer(line.text, max_bytes), '\n',
                           [&](boost::system::error_code ec, std::size_t) {
                               done = true;
                               // not_found means that max_bytes arrived without a newline.
                               line.too_long = ec == asio::error::not_found;
                               // A full buffer or the end of the stream still yields what came.
                               failed = ec && ec != asio::error::not_found && ec != asio::error::eof;
                           });
    // A context that ran out of work stays stopped, and run_for would return at once without this
    // restart.
    impl_->io.restart();
    impl_->io.run_for(timeout);
    // Dropping the rest gets a timeout of its own, so an overlong line can take up to twice the
    // timeout.
    if (done && line.too_long) drop_rest_of_line(timeout);
    if (!done) {
        boost::system::error_code ignored;
        impl_->socket.close(ignored);
        impl_->io.run();  // lets the cancelled read finish
        return std::nullopt;
    }
    if (failed) return std::nullopt;
    // Cuts the newline and anything read after it: "ab\ncd" gives "ab".
    if (const auto newline = line.text.find('\n'); newline != std::string::npos) line.text.resize(newline);
    return line;
}

// The peer is still sending the line: read it to its end before answering,
// so the answer is not lost to a reset of a socket closed with unread bytes.
void BridgeConnection::drop_rest_of_line(std::chrono::milliseconds timeout) {
    std::string chunk;
    bool ended = false;
    std::function<void()> next = [&] {
        chunk.clear();
        asio::async_read_until(impl_->socket, asio::dynamic_buffer(chunk, 65'536), '\n',
                               [&](boost::system::error_code ec, std::size_t) {
                                   // A full 64 KiB chunk without a newline only means the line
                                   // goes on, so the next chunk is read; a newline, the end of the
                                   // stream or an error ends the loop.
                                   if (ec == asio::error::not_found) return next();
                                   ended = true;
                               });
    };
    next();
    impl_->io.restart();
    impl_->io.run_for(timeout);
    if (!ended) {
        boost::system::error_code ignored;
        impl_->socket.cancel(ignored);
        // Lets the cancelled handler run while chunk, ended and next still exist.
        impl_->io.run();
    }
}

void BridgeConnection::write_line(std::string_view text) {
    if (!impl_) return;
    std::string line(text);
    line += '\n';
    boost::system::error_code ignored;
    asio::write(impl_->socket, asio::buffer(line), ignored);
}

bool BridgeConnection::authenticate() { return impl_ && impl_->slot && impl_->slot->authenticate(); }

void BridgeConnection::close() {
    // A moved-from connection has no impl_, and its destructor still comes through here.
    if (!impl_) return;
    impl_->slot.reset();
    boost::system::error_code ignored;
    impl_->socket.close(ignored);
}

}  // namespace kestrova::app
