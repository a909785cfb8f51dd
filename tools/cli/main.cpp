// trawlet-cli: the window's search without the window, for scripts, checks and benchmarks.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"
#include "search/EInOutError.h"
#include "search/Refusal.h"
#include "search/Search.h"
#include "search/SearchHost.h"
#include "search/SearchedFile.h"

namespace {

constexpr const char* kUsage =
    "Usage: trawlet-cli [--subdirs] [--case-sensitive] [--whole-word] FOLDER MASK TEXT\n"
    "\n"
    "Searches the files of FOLDER whose names match MASK for TEXT, line by line, and\n"
    "prints one row per hit line: number, path, line and position, separated by tabs.\n"
    "\n"
    "  --subdirs         search the sub-folders too\n"
    "  --case-sensitive  letter case must match\n"
    "  --whole-word      the text must stand as a whole word\n"
    "  --help            print this help\n"
    "  --                end of options\n"
    "\n"
    "Exit status: 0 rows printed, 1 no row, 2 refusal or error.\n";

// Raised when stdout refuses the rows; ends the run like a failed file does.
class OutputError : public std::exception {
public:
    explicit OutputError(int error) : m_error(error) {}
    int error() const { return m_error; }
    const char* what() const noexcept override { return "write error"; }

private:
    int m_error;
};

// Rows go out in large writes; a write that fails (closed pipe, full disk) is an error.
class RowWriter {
public:
    // At a terminal someone watches the rows arrive; everywhere else they go out in bulk.
    RowWriter() : m_eachRow(::isatty(STDOUT_FILENO) == 1) { m_buffer.reserve(kCapacity); }

    void row(std::int64_t number, std::string_view path, std::int64_t line, std::int64_t position) {
        if (m_buffer.size() + path.size() + 80 > kCapacity) flush();
        appendNumber(number);
        m_buffer.push_back('\t');
        m_buffer.insert(m_buffer.end(), path.begin(), path.end());
        m_buffer.push_back('\t');
        appendNumber(line);
        m_buffer.push_back('\t');
        appendNumber(position);
        m_buffer.push_back('\n');
        if (m_eachRow) flush();
    }

    void flush() {
        const char* p = m_buffer.data();
        std::size_t left = m_buffer.size();
        while (left > 0) {
            const ssize_t wrote = ::write(STDOUT_FILENO, p, left);
            if (wrote < 0) {
                if (errno == EINTR) continue;
                m_buffer.clear();
                throw OutputError(errno);
            }
            p += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        m_buffer.clear();
    }

private:
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;

    void appendNumber(std::int64_t value) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        m_buffer.insert(m_buffer.end(), digits, result.ptr);
    }

    bool m_eachRow;
    std::vector<char> m_buffer;
};

void notice(std::string_view message) {
    std::string line(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Fixed options, no event loop, rows straight to the writer.
class CliHost : public trawlet::search::SearchHost {
public:
    CliHost(std::string text, bool subfolders, bool caseSensitive, bool wholeWord, RowWriter& out)
        : m_text(std::move(text)), m_subfolders(subfolders), m_caseSensitive(caseSensitive),
          m_wholeWord(wholeWord), m_out(out),
          m_output(trawlet::search::regularFileIdentity(GetStdHandle(STD_OUTPUT_HANDLE))) {}

    std::string searchText() override { return m_text; }
    bool caseSensitive() override { return m_caseSensitive; }
    bool wholeWord() override { return m_wholeWord; }
    bool searchSubfolders() override { return m_subfolders; }
    bool stopRequested() override { return false; }
    void setStatus(std::string_view) override {}
    void turn() override {}
    void append(std::string_view file, std::int64_t line, std::int64_t position) override {
        m_out.row(++m_rows, file, line, position);
    }
    // Rows written into a file of the searched tree would be found again as they are
    // written, and the file would grow until the disk is full.
    bool acceptFile(std::string_view file, const trawlet::search::OpenedFile& opened) override {
        if (!m_output || opened.identity() != m_output) return true;
        notice("trawlet-cli: " + std::string(file) + ": input file is also the output");
        return false;
    }
    std::int64_t rows() const { return m_rows; }

private:
    std::string m_text;
    bool m_subfolders, m_caseSensitive, m_wholeWord;
    RowWriter& m_out;
    std::optional<trawlet::search::FileIdentity> m_output;  // when stdout is a regular file
    std::int64_t m_rows = 0;
};

int fail(std::string_view message) {
    notice(message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe must come back as a failed write, not end the process unreported.
    std::signal(SIGPIPE, SIG_IGN);

    bool subfolders = false, caseSensitive = false, wholeWord = false;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                optionsEnded = true;
            } else if (arg == "--help" || arg == "-h") {
                std::fputs(kUsage, stdout);
                return std::fflush(stdout) == 0 ? 0 : 2;
            } else if (arg == "--subdirs") {
                subfolders = true;
            } else if (arg == "--case-sensitive") {
                caseSensitive = true;
            } else if (arg == "--whole-word") {
                wholeWord = true;
            } else {
                return fail("trawlet-cli: unknown option '" + std::string(arg) +
                            "' (see trawlet-cli --help)");
            }
            continue;
        }
        operands.emplace_back(arg);
    }
    if (operands.size() != 3) {
        return fail("trawlet-cli: expected FOLDER MASK TEXT, got " +
                    std::to_string(operands.size()) + " argument(s) (see trawlet-cli --help)");
    }
    const std::string& folder = operands[0];
    const std::string& mask = operands[1];
    const std::string& text = operands[2];

    // The window's refusals, checked before any file is touched.
    if (const std::string_view refused = trawlet::search::refusal(folder, text); !refused.empty())
        return fail(refused);

    RowWriter out;
    CliHost host(text, subfolders, caseSensitive, wholeWord, out);
    // No event loop to serve.
    const trawlet::search::RunOptions options{.turns = trawlet::search::TurnPolicy::Never};
    try {
        try {
            trawlet::search::runSearch(host, folder, mask, options);
        } catch (...) {
            out.flush();  // the rows found before the failure stay printed
            throw;
        }
        out.flush();
    } catch (const OutputError& e) {
        return fail(std::string("trawlet-cli: cannot write the results: ") +
                    std::strerror(e.error()));
    } catch (const std::exception& e) {
        return fail(trawlet::search::errorBoxText(e.what()));
    }
    return host.rows() > 0 ? 0 : 1;
}
