/*
 * Turns a raw git diff into a shorter text for the next agent. The diff is cut into one section
 * per file, each with its path and line counts; the digest lists them all, drops those that are
 * identical in the previous round's diff, and then prints whole sections while the budget lasts.
 * The sections are views into the caller's text, so both diffs must stay alive and unmoved while
 * they are in use. Only the finished digest owns its characters.
 */
#include "orchestrator/flows/round_diff_digest.hpp"

#include <algorithm>
#include <map>

#include "base/unicode_trim.hpp"
#include "orchestrator/sessions/folder_diff.hpp"

namespace kestrova::orchestrator {

namespace {

constexpr std::string_view kSectionStart = "diff --git ";

// Calls `each` with every line, a carriage return before its line feed dropped.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
    while (true) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // The text after the last line feed counts as a line too, even when it is empty. The
        // callback ends the walk early by returning false.
        if (!each(line) || end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

DiffFileSection file_section(std::string_view section) {
    DiffFileSection file;
    file.section = section;
    std::string_view first = section.substr(0, section.find('\n'));
    if (first.ends_with('\r') && section.find('\n') != std::string_view::npos) first.remove_suffix(1);
    // The last " b/" is taken because the line names the file twice: "diff --git a/src/x.cpp
    // b/src/x.cpp" gives "src/x.cpp". Without one, the whole line stands in for the path.
    const auto b = first.rfind(" b/");
    file.path = unicode_trim(b == std::string_view::npos ? first : first.substr(b + 3));
    std::size_t index = 0;
    for_each_line(section, [&](std::string_view line) {
        // The "+++" and "---" lines name the file's two sides and are not counted as changes.
        if (line.starts_with('+') && !line.starts_with("+++")) ++file.added;
        if (line.starts_with('-') && !line.starts_with("---")) ++file.removed;
        // Only the first four lines are looked at, where git puts "new file mode".
        if (index++ < 4 && line.starts_with("new file")) file.is_new = true;
        return true;
    });
    return file;
}

std::string file_entry(const DiffFileSection& file) {
    return std::string(file.path) + " (+" + std::to_string(file.added) + " \u2212" + std::to_string(file.removed) +
           (file.is_new ? ", novo)" : ")");
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

std::vector<DiffFileSection> split_diff_by_file(std::string_view text) {
    std::vector<DiffFileSection> files;
    for (auto start = text.find(kSectionStart); start != std::string_view::npos;) {
        // Searching from start + 1 keeps the current heading from being found again. On the last
        // file next is npos, which substr reads as "to the end" and which ends the loop.
        const auto next = text.find(kSectionStart, start + 1);
        std::string_view section = text.substr(start, next == std::string_view::npos ? next : next - start);
        while (section.ends_with('\n')) section.remove_suffix(1);
        // Trailing line feeds are gone by now, so a section compares equal between rounds whether
        // it stood last in the diff or before another file.
        files.push_back(file_section(section));
        start = next;
    }
    return files;
}

std::string round_diff_digest(std::string_view diff, std::optional<std::string_view> previous, std::size_t budget) {
    const std::vector<DiffFileSection> files = split_diff_by_file(diff);
    if (files.empty()) return std::string(diff);
    // Text ahead of the first section is kept at the top of the digest, since no file section
    // contains it.
    const std::string_view prefix = unicode_trim(diff.substr(0, diff.find(kSectionStart)));
    std::string out(prefix);
    if (!prefix.empty()) out += '\n';
    std::vector<std::string> entries;
    for (const auto& file : files) entries.push_back(file_entry(file));
    out += "ARQUIVOS ALTERADOS (" + std::to_string(files.size()) + "): " + joined(entries) + "\n";

    std::vector<const DiffFileSection*> shown;
    if (previous) {
        // Path to section of the previous round; keys and values point into *previous.
        std::map<std::string_view, std::string_view> before;
        for (const auto& file : split_diff_by_file(*previous)) before[file.path] = file.section;
        std::vector<std::string> unchanged;
        for (const auto& file : files) {
            const auto found = before.find(file.path);
            // The whole section text is compared, so a file with equal line counts but other
            // content, or only shifted hunk positions, is shown again.
            if (found != before.end() && found->second == file.section)
                unchanged.emplace_back(file.path);
            else
                shown.push_back(&file);
        }
        std::vector<std::string> reverted;
        // A path that had a diff last round and has none now is back at the state compared
        // against.
        for (const auto& [path, section] : before)
            if (std::ranges::none_of(files, [&](const DiffFileSection& file) { return file.path == path; }))
                reverted.emplace_back(path);
        out +=
            "Você já recebeu o diff da rodada anterior deste fluxo; abaixo vão só os arquivos que mudaram desde "
            "então.\n";
        if (!unchanged.empty()) out += "Sem mudança desde a rodada anterior: " + joined(unchanged) + "\n";
        if (!reverted.empty()) out += "Alterações desfeitas desde a rodada anterior: " + joined(reverted) + "\n";
        if (shown.empty()) out += "Nenhum arquivo mudou desde a rodada anterior.\n";
    } else {
        for (const auto& file : files) shown.push_back(&file);
    }

    std::size_t used = 0;
    std::vector<std::string> omitted, generated;
    for (const DiffFileSection* file : shown) {
        // Tested before the budget, so a large lockfile is only named and takes no room from
        // source files.
        if (is_generated_file(file->path)) {
            generated.emplace_back(file->path);
        } else if (used + file->section.size() <= budget) {
            out += "\n" + std::string(file->section) + "\n";
            used += file->section.size();
        } else {
            // A section that does not fit is left out whole and later ones are still tried: with a
            // budget of 100 and sizes 60, 50 and 30, the first and third are shown, using 90.
            omitted.push_back(file_entry(*file));
        }
    }
    if (!omitted.empty()) out += "\nDiff omitido por tamanho; leia estes arquivos na pasta: " + joined(omitted) + "\n";
    if (!generated.empty())
        out += "\nArquivos gerados (lockfiles, build), sem conteúdo aqui: " + joined(generated) + "\n";
    return out;
}

}  // namespace kestrova::orchestrator
