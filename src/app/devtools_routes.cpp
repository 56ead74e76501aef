/*
 * Keeps a process-wide list of running relays: constructing a DevtoolsRoute adds an entry,
 * destroying it removes the entry, and lookups by path search the list under the same mutex.
 */
#include "app/devtools_routes.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "base/constant_time.hpp"

namespace kestrova::app {

namespace {

struct Route {
    std::string path;
    std::uint16_t port = 0;
};

struct Routes {
    std::mutex mutex;
    // Entries are keyed by id, not path, so destroying one route leaves another with the same path
    // listed.
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, Route> listed;
};

Routes& routes() {
    static Routes cell;
    return cell;
}

}  // namespace

DevtoolsRoute::DevtoolsRoute(std::string path, std::uint16_t port) {
    std::lock_guard lock(routes().mutex);
    id_ = routes().next_id++;
    routes().listed.emplace(id_, Route{std::move(path), port});
}

DevtoolsRoute::~DevtoolsRoute() {
    std::lock_guard lock(routes().mutex);
    routes().listed.erase(id_);
}

std::optional<std::uint16_t> devtools_route_port(std::string_view path) {
    std::lock_guard lock(routes().mutex);
    // The path is the relay's secret: every one is compared in full.
    std::optional<std::uint16_t> found;
    // No early exit on a match, so the time taken does not tell which entry matched. If two share
    // a path, the newest wins, as ids ascend.
    for (const auto& [id, route] : routes().listed)
        if (constant_time_equal(path, route.path)) found = route.port;
    return found;
}

}  // namespace kestrova::app
