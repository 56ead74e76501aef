#include "app/bridges/bridge_connection.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "app/bridges/bridge_connection_impl.hpp"

namespace kestrova::app {

namespace asio = boost::asio;

BridgeConnection::BridgeConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BridgeConnection::BridgeConnection(BridgeConnection&&) noexcept = default;
BridgeConnection::~BridgeConnection() { close(); }

std::optional<std::string> BridgeConnection::read_line(std::chrono::milliseconds timeout, std::size_t max_bytes) {
    if (!impl_) return std::nullopt;
    std::string data;
    bool done = false;
    bool failed = false;
    asio::async_read_until(impl_->socket, asio::dynamic_buffer(data, max_bytes), '\n',
                           [&](boost::system::error_code ec, std::size_t) {
                               done = true;
                               // A full buffer or the end of the stream still yields what came.
                               failed = ec && ec != asio::error::not_found && ec != asio::error::eof;
                           });
    impl_->io.restart();
    impl_->io.run_for(timeout);
    if (!done) {
        boost::system::error_code ignored;
        impl_->socket.close(ignored);
        impl_->io.run();  // lets the cancelled read finish
        return std::nullopt;
    }
    if (failed) return std::nullopt;
    if (const auto newline = data.find('\n'); newline != std::string::npos) data.resize(newline);
    return data;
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
    if (!impl_) return;
    impl_->slot.reset();
    boost::system::error_code ignored;
    impl_->socket.close(ignored);
}

}  // namespace kestrova::app
