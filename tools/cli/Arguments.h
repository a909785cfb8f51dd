#pragma once
#include <string>
#include <string_view>

#include "search/FileEncoding.h"

namespace trawlet::cli {

enum class Format { Table, Grep };
enum class ColorWhen { Never, Always, Auto };

// What the command line asks for, once parseArguments has read it.
struct Arguments {
    bool subfolders = false;
    bool caseSensitive = false;
    bool wholeWord = false;
    bool encoding = false;  // -E: every file in its own encoding
    // The legacy page of --code-page, for the lines that are not UTF-8 (with -E only).
    search::FileEncoding codePage = search::FileEncoding::Windows1250;
    // Readers working ahead; 0 is the default, one per processor. Checked here, so that the
    // run only has to be handed it.
    unsigned threads = 0;
    Format format = Format::Table;
    bool nullAfterPath = false;
    ColorWhen color = ColorWhen::Auto;
    std::string folder, mask, text;
};

// The outcome of reading the command line: run a search, print the help or the version, or
// stop at wrong arguments with the message that says why (without the program's prefix).
struct ParsedCommandLine {
    enum class Action { Run, Help, Version, Wrong } action = Action::Wrong;
    Arguments arguments;
    std::string message;
};

// GNU-style options through getopt_long: long and short forms, clustered short options
// (-rsw, -j4), --opt=value and --opt value, "--" ending the options, and options after
// the operands as well. Reads argv once; getopt_long itself prints nothing.
ParsedCommandLine parseArguments(int argc, char** argv);

extern const char* const kUsage;
extern const char* const kVersionLine;

}  // namespace trawlet::cli
