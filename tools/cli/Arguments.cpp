/*
 * Turns the command line into a ParsedCommandLine: a search to run, a request for help or the
 * version, or a refusal with its message. One table ties each long option to the value that the
 * parsing loop switches on, and the error messages look names up in the same table. The loop fills
 * the arguments as options arrive and returns at the first error or request for help or version.
 * The three operands are read only after it, because getopt_long gathers them behind the options.
 * getopt_long keeps its position in globals, so the parsing is meant to run once per process.
 */
#include "Arguments.h"

#include <getopt.h>

#include <charconv>
#include <cstring>

#include "search/RunOptions.h"

namespace trawlet::cli {

// Written by hand, so a change to the option tables or the accepted values must be repeated here.
// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be local to its source file.
const char* const kUsage =
    "Usage: trawlet-cli [OPTION]... FOLDER MASK TEXT\n"
    "Search the files of FOLDER whose names match MASK for TEXT, line by line,\n"
    "and print one row for every line that holds it.\n"
    "\n"
    "  -r, --subdirs         search sub-folders too\n"
    "  -s, --case-sensitive  letter case matters (it is ignored by default)\n"
    "  -w, --whole-word      the text must stand as a whole word (the window's rule)\n"
    "  -E, --encoding        read every file in its own encoding: UTF-16 and UTF-8\n"
    "                        with a byte-order mark decoded, lines that are not\n"
    "                        UTF-8 read in the legacy code page\n"
    "      --code-page=CP    that page: windows-1250 (the default) or iso-8859-2\n"
    "  -j, --threads N       readers working ahead (default: one per processor;\n"
    "                        1: one thread)\n"
    "      --format=F        table (the default): N<TAB>PATH<TAB>LINE<TAB>POS\n"
    "                        grep: PATH:LINE:POS:TEXT, TEXT the hit line without\n"
    "                        its line end, at most its first 4096 bytes\n"
    "  -0, --null            a NUL after the path instead of TAB (table) or ':'\n"
    "                        (grep)\n"
    "      --color[=WHEN]    colour the path, the numbers and the hit: never,\n"
    "                        always or auto (the default: only on a terminal);\n"
    "                        --colour is the same\n"
    "  -h, --help            print this help and exit\n"
    "  -V, --version         print the version and exit\n"
    "      --                end of the options: what follows is FOLDER MASK TEXT\n"
    "\n"
    "Rows reach a terminal as they are found; elsewhere they are written in large\n"
    "blocks. Exit status: 0 when the search completed with at least one row, 1\n"
    "when it completed with none, 2 on a refusal, an error or wrong arguments.\n";

// TRAWLET_VERSION has to be a string literal, since it is joined to its neighbours at compile
// time.
const char* const kVersionLine = "trawlet-cli " TRAWLET_VERSION "\n";

namespace {

// Values of the long options that have no short form; above every character.
enum : int { kFormat = 0x100, kColor, kCodePage };

// With a null flag, getopt_long returns the last column, so a long option carrying its short
// letter lands in the same case as that letter. The all-zero row ends the table.
const option kLongOptions[] = {
    {"subdirs", no_argument, nullptr, 'r'},
    {"case-sensitive", no_argument, nullptr, 's'},
    {"whole-word", no_argument, nullptr, 'w'},
    {"encoding", no_argument, nullptr, 'E'},
    {"code-page", required_argument, nullptr, kCodePage},
    {"threads", required_argument, nullptr, 'j'},
    {"format", required_argument, nullptr, kFormat},
    {"null", no_argument, nullptr, '0'},
    {"color", optional_argument, nullptr, kColor},
    {"colour", optional_argument, nullptr, kColor},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' makes a missing value come back as ':' rather than '?'.
constexpr const char* kShortOptions = ":rswEj:0hV";

// Names an option for a message from its returned value: 'j' gives "-j/--threads", kCodePage gives
// "--code-page". The first matching row wins, so kColor is spelled "--color".
std::string optionName(int value) {
    for (const option& o : kLongOptions) {
        if (o.name && o.val == value) {
            std::string name = "--" + std::string(o.name);
            return value < 0x100 ? "-" + std::string(1, char(value)) + "/" + name : name;
        }
    }
    return "-" + std::string(1, char(value));
}

// The action needs no setting, as a fresh ParsedCommandLine already stands at Wrong. Arguments
// read so far are dropped.
ParsedCommandLine wrong(std::string message) {
    ParsedCommandLine parsed;
    parsed.message = std::move(message) + " (see trawlet-cli --help)";
    return parsed;
}

// The reason a -j value is refused, else empty with `threads` set.
std::string threadsRefusal(std::string_view value, unsigned& threads) {
    unsigned n = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), n);
    // from_chars stops at the first character it cannot use, so "4x" leaves the pointer short of
    // the end and is not whole. An out-of-range number still has all its digits consumed, which
    // lets it get the "too many" message.
    const bool whole = result.ptr == value.data() + value.size() && !value.empty();
    // A number too large for any integer is as many too many as 65.
    if (whole && (result.ec == std::errc::result_out_of_range ||
                  (result.ec == std::errc() && n > search::kMostReaders)))
        return "'" + std::string(value) + "' is too many: at most " +
               std::to_string(search::kMostReaders);
    // Catches "0", "-3", "4x" and the empty value; from_chars takes no minus sign for an unsigned
    // type.
    if (result.ec != std::errc() || !whole || n < 1)
        return "'" + std::string(value) + "' is not a whole number of at least 1";
    threads = n;
    return {};
}

}  // namespace

ParsedCommandLine parseArguments(int argc, char** argv) {
    ParsedCommandLine parsed;
    Arguments& a = parsed.arguments;
    opterr = 0;  // every message is ours, with the program's own prefix
    for (int c; (c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1;) {
        // optarg is null for an option without a value, and a string_view must not be built from
        // null.
        const std::string_view value = optarg ? optarg : "";
        switch (c) {
        case 'r': a.subfolders = true; break;
        case 's': a.caseSensitive = true; break;
        case 'w': a.wholeWord = true; break;
        case 'E': a.encoding = true; break;
        case '0': a.nullAfterPath = true; break;
        case kCodePage:
            if (const auto page = search::codePageNamed(value)) {
                a.codePage = *page;
            } else {
                return wrong("--code-page: '" + std::string(value) +
                             "' is neither windows-1250 nor iso-8859-2");
            }
            break;
        case 'j':
            // a.threads is written only when the value is accepted. "-j 0" is refused, so the 0
            // that means one reader per processor comes only from leaving the option out.
            if (const std::string refused = threadsRefusal(value, a.threads); !refused.empty())
                return wrong("-j/--threads: " + refused);
            break;
        case kFormat:
            if (value == "table") {
                a.format = Format::Table;
            } else if (value == "grep") {
                a.format = Format::Grep;
            } else {
                return wrong("--format: '" + std::string(value) + "' is neither table nor grep");
            }
            break;
        case kColor:
            // Tests optarg itself because value cannot tell "--color" from "--color=": the first
            // means auto, the second is refused. An optional value must be attached with '=', so
            // in "--color always" the second word is an operand.
            if (!optarg || value == "auto") {
                a.color = ColorWhen::Auto;
            } else if (value == "always") {
                a.color = ColorWhen::Always;
            } else if (value == "never") {
                a.color = ColorWhen::Never;
            } else {
                return wrong("--color: '" + std::string(value) +
                             "' is none of never, always and auto");
            }
            break;
        // Returns without reading the rest: "--help --format=x" prints the help, while "--format=x
        // --help" is refused.
        case 'h': parsed.action = ParsedCommandLine::Action::Help; return parsed;
        case 'V': parsed.action = ParsedCommandLine::Action::Version; return parsed;
        case ':': {
            // getopt_long of the BSD line (MinGW's) reports a value given to a long option
            // that takes none here too, where GNU's reports it as an unknown option.
            const std::string_view given = argv[optind - 1];
            if (given.starts_with("--") && given.find('=') != std::string_view::npos)
                return wrong("option '" + std::string(given) + "' takes no value");
            return wrong(optionName(optopt) + " needs a value");
        }
        default:
            // A long option that failed has been consumed whole, so it is the argument
            // before optind; a short one is only optopt, as it may sit in a cluster.
            if (optopt == 0)
                return wrong("unknown or ambiguous option '" + std::string(argv[optind - 1]) + "'");
            // A known letter in optopt means a long option was given a value it does not take:
            // "--subdirs=x" leaves 'r' there. The ':' is excluded because the string begins with
            // one, so "-:" would otherwise count as known.
            if (optopt != ':' && std::strchr(kShortOptions, optopt))
                return wrong("option '" + std::string(argv[optind - 1]) + "' takes no value");
            return wrong("unknown option '-" + std::string(1, char(optopt)) + "'");
        }
    }
    // optind now indexes the first operand, wherever the operands stood among the options.
    const int operands = argc - optind;
    if (operands != 3) {
        return wrong("expected FOLDER MASK TEXT, got " + std::to_string(operands) + " argument" +
                     (operands == 1 ? "" : "s"));
    }
    a.folder = argv[optind];
    a.mask = argv[optind + 1];
    a.text = argv[optind + 2];
    parsed.action = ParsedCommandLine::Action::Run;
    return parsed;
}

}  // namespace trawlet::cli
