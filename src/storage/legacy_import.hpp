#pragma once

#include <filesystem>
#include <string_view>

// The one-time import of the workspaces files of the application's earlier
// identifier, "com.orvenn.workspace", from the folder beside the current one.
namespace kestrova::storage {

// For the setup step: the program's identifier and application data folder.
// Nothing is reported; a failure leaves the import armed for the next start.
void legacy_identifier_import();

// The import itself, for an application `identifier` whose data folder is
// `current`. Acts only for "com.kestrova.workspace", while the marker
// "orvenn-imported" is absent and the legacy folder holds a "workspaces.json":
//  - fresh (no current workspaces files): copies the legacy files in;
//  - take over (the current file is valid with no node, the legacy one valid
//    with nodes): every current workspaces file is kept aside first
//    ("workspaces.pre-orvenn.json", "workspaces.backup.pre-orvenn.json"), then
//    the legacy files are copied over the current ones;
//  - otherwise nothing is copied.
// Then the marker is written. Nothing the user had is ever deleted.
void legacy_identifier_import(std::string_view identifier, const std::filesystem::path& current);

}  // namespace kestrova::storage
