/*
 * Runs the updater for the two update commands and turns its results and errors into the JSON text
 * and Portuguese messages they answer with. The check leaves its outcome in the PendingUpdate and
 * the install takes its release only from there, so a check has to come first.
 */
#include "app/updater/update_flow.hpp"

#include <nlohmann/json.hpp>

#include "app/updater/update_error.hpp"
#include "app/updater/updater.hpp"
#include "base/user_error.hpp"

namespace kestrova::app {

using nlohmann::json;

std::string update_check(PendingUpdate& pending, UpdaterSettings settings) {
    std::shared_ptr<const Update> found;
    try {
        // Building the Updater is inside the try as well, so a bad key or a non-HTTPS address is
        // recorded as a failed check.
        found = Updater(std::move(settings)).check();
    } catch (const std::exception& e) {
        pending.check_failed(e.what());
        throw;
    }
    pending.replace(found);
    if (!found) return "null";
    return json{{"notes", found->notes() ? json(*found->notes()) : json(nullptr)}, {"version", found->version()}}
        .dump();
}

std::string update_install(PendingUpdate& pending, Channel& channel, const std::function<void()>& exit_cleanup) {
    // The rest of the install works on these local values, so a check that runs meanwhile cannot
    // switch the release between download and install.
    const auto [update, failed_check] = pending.copy();
    if (!update) throw UserError("Nenhuma atualização disponível.");
    if (!failed_check.empty())
        throw UserError(
            "A última busca por atualizações falhou, e a versão oferecida antes só é instalada quando uma "
            "busca a confirma. " +
            failed_check + " Feche e abra o Kestrova para buscar de novo.");

    try {
        update->check_installable();  // before a byte is downloaded
    } catch (const UpdateError& e) {
        throw UserError(std::string("Falha ao instalar a atualização: ") + e.what());
    }
    // The callback gets the length of one chunk, so chunks of 1000 and 500 bytes report 1000, then
    // 1500.
    std::uint64_t received = 0;
    std::vector<std::uint8_t> archive;
    try {
        archive = update->download([&](std::size_t length, std::optional<std::uint64_t> total) {
            received += length;
            // A page that is gone does not stop the download.
            channel.send(
                json{{"received", received}, {"total", total ? json(*total) : json(nullptr)}, {"type", "progress"}});
        });
    } catch (const UpdateError& e) {
        throw UserError(std::string("Falha ao baixar a atualização: ") + e.what());
    }
    channel.send(json{{"type", "installing"}});
    try {
        // Descriptors close at exec, which is all the shell itself must release.
        update->install(archive, exit_cleanup);
    } catch (const UpdateError& e) {
        throw UserError(std::string("Falha ao instalar a atualização: ") + e.what());
    }
    // A successful update does not get here, because install() returns only by throwing.
    return "null";
}

}  // namespace kestrova::app
