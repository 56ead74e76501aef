#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/user_error.hpp"

struct stat;

// Where the program keeps its data: folder A (the application data folder,
// settings and workspaces) and folder B (the local data folder, caches and
// per-card files). Both live under $XDG_DATA_HOME, never in a shared
// temporary folder.
namespace kestrova::platform {

inline constexpr std::string_view kAppIdentifier = "com.kestrova.workspace";

// No home folder to keep data in; the message reaches the user.
class DataFolderError : public UserError {
public:
    using UserError::UserError;
};

// $XDG_DATA_HOME when absolute, else $HOME/.local/share; throws DataFolderError.
std::filesystem::path data_home();

// Folder A: <data home>/com.kestrova.workspace (not created here).
std::filesystem::path app_data_dir();

// <data home>/<name>; throws DataFolderError.
std::filesystem::path local_app_data_join(std::string_view name);

// Folder B: "Kestrova", or "Kestrova Dev" when KESTROVA_PROFILE is exactly
// "dev". A legacy "Orvenn" folder is renamed to "Kestrova" once, when only it
// exists. Not created here; throws DataFolderError.
std::filesystem::path local_data_dir();

// Creates the folder and its missing parents, each new one readable by the
// user only (0700). Folder B, where agents and tools are given files, and
// every folder on the way below it are the user's own: folder B as
// data_dir_own says, each folder below it a folder of this user, or a link to
// one on a path judged as data_dir_own judges the path to a data folder, made
// private when others may reach it. Throws
// DataFolderError naming what cannot be used and how to mend it, else
// std::system_error with the system's description.
void create_private_dir(const std::filesystem::path& dir);

// The checks of create_private_dir on the folders from folder B down to
// `dir` that exist, creating none: for a folder the program removes from,
// prunes or names to a tool. Throws DataFolderError.
void private_dir_check(const std::filesystem::path& dir);

// A data folder (A, where the locks, the hand-over socket and the serve
// address may live, or B): created as above; an existing one must be a
// folder of this user (a link to one will do), and one others may reach is
// made private (0700). Every folder on the path to it, links followed, is
// root's or the user's and writable by nobody else (a sticky folder such as
// /tmp only where the path goes on in a name of the user's own), as OpenSSH
// judges a home. Throws DataFolderError saying why it cannot be used and how
// to mend it.
void data_dir_own(const std::filesystem::path& dir);

// What lies at a name where the program looked for something of its own, in
// words: "um link", "uma pasta de outro usuário (uid 65534)", "um arquivo
// comum"...
std::string what_lies_there(const struct ::stat& status);

}  // namespace kestrova::platform
