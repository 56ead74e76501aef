#pragma once

#include <string>
#include <vector>

// Each Cursor instance, and each of its background workers, has a generated
// configuration folder under the local data folder's "cursor" folder.
namespace kestrova::accounts {

// Removes, with their contents, the folders of these instances: for each id
// reduced to its ASCII letters, digits and '-' (an id that reduces to nothing
// names none), the direct entries named that, that and "-isolada", or that,
// "bg" and exactly 8 hexadecimal digits (a worker's). A link is removed
// itself, never followed. A missing folder and failures are ignored.
void cursor_folders_prune(const std::vector<std::string>& instance_ids);

}  // namespace kestrova::accounts
