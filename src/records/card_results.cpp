#include "records/card_results.hpp"

#include "base/record/codec.hpp"

KESTROVA_RECORD(kestrova::records::FolderSummary);
KESTROVA_RECORD(kestrova::records::FolderIndex);
KESTROVA_RECORD(kestrova::records::RecentChange);
KESTROVA_RECORD(kestrova::records::CodeSummary);
KESTROVA_RECORD(kestrova::records::CodeFile);
KESTROVA_RECORD(kestrova::records::LineMark);
KESTROVA_RECORD(kestrova::records::CodeDiff);
KESTROVA_RECORD(kestrova::records::SearchMatch);
KESTROVA_RECORD(kestrova::records::ComposeService);
KESTROVA_RECORD(kestrova::records::DockerStatus);
KESTROVA_RECORD(kestrova::records::DockerRunResult);
KESTROVA_RECORD(kestrova::records::PushImage);
KESTROVA_RECORD(kestrova::records::DevtoolsEndpoint);
KESTROVA_RECORD_IO(std::optional<kestrova::records::DevtoolsEndpoint>);
KESTROVA_RECORD(kestrova::records::IdeEntry);
KESTROVA_RECORD_IO(kestrova::records::FileKind);
KESTROVA_RECORD_IO(kestrova::records::ChangeKind);

namespace kestrova::records {

void folder_summary_write_json(std::string& out, const FolderSummary& summary) { write_json(out, summary); }
void folder_index_write_json(std::string& out, const FolderIndex& index) { write_json(out, index); }
void code_summary_write_json(std::string& out, const CodeSummary& summary) { write_json(out, summary); }
void code_file_write_json(std::string& out, const CodeFile& file) { write_json(out, file); }
void code_diff_write_json(std::string& out, const CodeDiff& diff) { write_json(out, diff); }
void change_kind_write_json(std::string& out, ChangeKind kind) { write_json(out, kind); }
void docker_status_write_json(std::string& out, const DockerStatus& status) { write_json(out, status); }
void docker_run_result_write_json(std::string& out, const DockerRunResult& result) { write_json(out, result); }

void search_matches_write_json(std::string& out, const std::vector<SearchMatch>& matches) {
    write_json(out, matches);
}
void push_images_write_json(std::string& out, const std::vector<PushImage>& images) { write_json(out, images); }
void ide_entries_write_json(std::string& out, const std::vector<IdeEntry>& entries) { write_json(out, entries); }

std::string browser_endpoint_to_json_string(const DevtoolsEndpoint& endpoint) {
    std::string out;
    write_json(out, endpoint);
    return out;
}

std::string browser_status_to_json_string(const std::optional<DevtoolsEndpoint>& endpoint) {
    std::string out;
    write_json(out, endpoint);
    return out;
}

nlohmann::json browser_endpoint_to_value(const DevtoolsEndpoint& endpoint) { return to_value(endpoint); }

}  // namespace kestrova::records
