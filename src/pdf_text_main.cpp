// kestrova-pdf-text: the text of each page of one PDF, read from descriptor 3.
// It runs as a child of the program under an address-space limit it sets on
// itself first, so a hostile document can only end this process.
// Output: for each page in order, its UTF-8 text's length in decimal, "\n",
// then the text. Exit 0 on success, 2 when the document cannot be read as a
// PDF or its text passes 64 MiB (the program holds it whole), 3 when the file
// cannot be read, 4 when the document asks for a password to be read.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

namespace {

constexpr int kNotAPdf = 2;
constexpr int kUnreadable = 3;
constexpr int kPasswordNeeded = 4;
constexpr int kInputFd = 3;
constexpr std::size_t kMaxText = 64 << 20;

void quiet(const std::string&, void*) {}

bool read_all(int fd, std::vector<char>& bytes) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

bool write_all(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return kNotAPdf;
    const rlim_t memory = std::strtoull(argv[1], nullptr, 10);
    const rlimit address_space{memory, memory};
    const rlimit no_core{0, 0};
    if (memory == 0 || ::setrlimit(RLIMIT_AS, &address_space) != 0) return kNotAPdf;
    ::setrlimit(RLIMIT_CORE, &no_core);
    poppler::set_debug_error_function(quiet, nullptr);

    std::vector<char> bytes;
    if (!read_all(kInputFd, bytes)) return kUnreadable;
    ::close(kInputFd);
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return kNotAPdf;
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!document) return kNotAPdf;
    if (document->is_locked()) return kPasswordNeeded;
    std::size_t total = 0;
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        std::vector<char> text;
        if (page) text = page->text().to_utf8();
        total += text.size();
        if (total > kMaxText) return kNotAPdf;
        const std::string length = std::to_string(text.size()) + "\n";
        if (!write_all(length.data(), length.size()) || !write_all(text.data(), text.size())) return kNotAPdf;
    }
    return 0;
}
