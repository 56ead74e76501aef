#pragma once

// Cards that point at the test servers, and suites that share one server.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/log_database_links.hpp"

namespace kestrova::data_cards::test {

// A card of a server on loopback, its host written with blanks around it.
inline records::DatabaseLink server_card(records::Engine engine, std::uint16_t port, std::string user,
                                         std::string password, std::string database) {
    records::DatabaseLink card;
    card.alias = "banco";
    card.engine = engine;
    card.host = " 127.0.0.1 ";
    card.port = port;
    card.user = std::move(user);
    card.password = std::move(password);
    card.database = std::move(database);
    return card;
}

// The card read-only as "leitura", read-write as "escrita" and read-write in
// production as "producao".
inline std::vector<records::DatabaseLink> access_cards(const records::DatabaseLink& base) {
    auto reader = base;
    reader.alias = "leitura";
    reader.write = false;
    auto writer = base;
    writer.alias = "escrita";
    writer.write = true;
    auto production = writer;
    production.alias = "producao";
    production.production = true;
    return {reader, writer, production};
}

// One server for every test of the suite; the tests skip when it cannot start
// or `prepare` gives a problem.
template <typename Server>
class ServerSuite : public ::testing::Test {
protected:
    static void start_server(const std::function<std::optional<std::string>(Server&)>& prepare) {
        server_ = new Server;
        skip_.clear();
        if (auto problem = server_->start()) {
            skip_ = *problem;
        } else if (auto unprepared = prepare(*server_)) {
            skip_ = *unprepared;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }

    static inline Server* server_ = nullptr;
    static inline std::string skip_;
};

// The first failure of the admin statements, in order.
template <typename Server, typename Statement>
std::optional<std::string> admin_all(Server& server, const std::vector<Statement>& statements) {
    for (const auto& statement : statements)
        if (auto made = server.admin(statement); !made.ok) return made.out;
    return std::nullopt;
}

}  // namespace kestrova::data_cards::test
