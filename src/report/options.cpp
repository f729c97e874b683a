// Parsing smfcarve-report's command line.
#include "report/options.h"

static const char kHelp[] =
    "Usage: smfcarve-report [OPTION]... FILE...\n"
    "  or:  smfcarve-report --merge REPORT...\n"
    "List every Standard MIDI File header in each FILE, in input order, as\n"
    "smfcarve's scan evaluates them: for each accepted file its extent, the\n"
    "number and name smfcarve gives its output, its digests and whether a\n"
    "player can read it; for each rejected header where and why. The last\n"
    "record of each FILE sums it up. Nothing but standard output is\n"
    "written, unless --extract asks for the files.\n"
    "\n"
    "  --extract=DIR    write each accepted file into DIR (made if missing,\n"
    "                   refused unless empty), named by the offset of its\n"
    "                   header; with several FILEs, into DIR/input-K for the\n"
    "                   K-th\n"
    "  --format=FORMAT  jsonl: one JSON object per line (the default);\n"
    "                   dfxml: a DFXML document\n"
    "  --hash=LIST      digests of each accepted file, comma-separated:\n"
    "                   sha256 (the default), sha1, md5; or none\n"
    "  --range=START:END  only the headers that begin in bytes [START, END)\n"
    "                   of FILE (either side may be empty)\n"
    "  --shard=K/N      only shard K (0 to N-1) of FILE cut in N equal\n"
    "                   ranges: bytes [K*size/N, (K+1)*size/N)\n"
    "  --merge          put the JSON Lines reports of ranges of one input\n"
    "                   together into the whole input's report\n"
    "  --salvage        give rejected surplus-track, missing-track and\n"
    "                   no-end headers the extent their lengths or\n"
    "                   declared tracks give, with digests and checks\n"
    "  --help           display this help and exit\n"
    "  --version        output version information and exit\n"
    "\n"
    "Exit status: 0 when the report is complete, 1 when it failed (it then\n"
    "has no summary), 2 on a usage error, 128+N when signal N stopped it\n"
    "(every record written is whole, and so is every file).\n";

const char* report_help() { return kHelp; }

// Sets `*kinds` from the --hash list, each digest once; "none", alone or
// listed more than once, asks for none. False when a word names no digest
// or "none" is listed with a digest.
static bool parse_hash_list(const std::string& list,
                            std::vector<DigestKind>* kinds) {
  kinds->clear();
  bool none = false;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    const std::string name = list.substr(from, comma - from);
    DigestKind kind = DigestKind::Sha256;
    if (name == "none") {
      none = true;
    } else if (name == "sha256") {
      kind = DigestKind::Sha256;
    } else if (name == "sha1") {
      kind = DigestKind::Sha1;
    } else if (name == "md5") {
      kind = DigestKind::Md5;
    } else {
      return false;
    }
    bool listed = name == "none";
    for (DigestKind other : *kinds) listed = listed || other == kind;
    if (!listed) kinds->push_back(kind);
    if (comma == std::string::npos) return !none || kinds->empty();
    from = comma + 1;
  }
}

// Where the parse is in the command line's words.
struct WordCursor {
  int argc;
  char** argv;
  int i;             // the word being read
  bool options_end;  // a "--" came: every word from here on is a FILE
  bool merge;        // --merge is among the options: the FILEs are REPORTs
};

// Whether `word` is option `name`, alone or as "--name=value".
static bool is_option(const std::string& word, const std::string& name) {
  return word.compare(0, name.size(), name) == 0 &&
         (word.size() == name.size() || word[name.size()] == '=');
}

// The value of the option `name` the cursor is at ("--name=value", or
// "--name" and the next word, which the cursor then moves to); false when
// it has none.
static bool option_value(WordCursor* words, const std::string& name,
                         std::string* value) {
  const std::string word = words->argv[words->i];
  if (word.size() > name.size()) {
    *value = word.substr(name.size() + 1);
    return true;
  }
  if (words->i + 1 >= words->argc) return false;
  *value = words->argv[++words->i];
  return true;
}

// Ends the parse with a usage error; returns false, for the readers to
// return.
static bool usage_error(ReportOptions* options, const std::string& message) {
  options->action = ReportAction::UsageError;
  options->usage_error = message;
  return false;
}

// Reads the --format option at the cursor and its value.
static bool read_format(WordCursor* words, ReportOptions* options) {
  std::string value;
  if (!option_value(words, "--format", &value)) {
    return usage_error(options, "option '--format' requires an argument");
  }
  if (value == "jsonl") {
    options->format = ReportFormat::Jsonl;
  } else if (value == "dfxml") {
    options->format = ReportFormat::Dfxml;
  } else {
    return usage_error(options,
                       "invalid format '" + value + "' (jsonl or dfxml)");
  }
  return true;
}

// Reads the --hash option at the cursor and its list.
static bool read_hash(WordCursor* words, ReportOptions* options) {
  std::string value;
  if (!option_value(words, "--hash", &value)) {
    return usage_error(options, "option '--hash' requires an argument");
  }
  if (!parse_hash_list(value, &options->digest_kinds)) {
    return usage_error(options, "invalid digest list '" + value +
                                    "' (sha256, sha1, md5, or none)");
  }
  return true;
}

// Reads the --range or --shard option at the cursor and its value.
static bool read_range(WordCursor* words, ReportOptions* options) {
  const bool shard = is_option(words->argv[words->i], "--shard");
  const char* name = shard ? "--shard" : "--range";
  std::string value;
  if (!option_value(words, name, &value)) {
    return usage_error(
        options, std::string("option '") + name + "' requires an argument");
  }
  if (options->range.given) {
    return usage_error(options, "only one --range or --shard may be given");
  }
  if (shard ? !parse_shard_option(value, &options->range)
            : !parse_range_option(value, &options->range)) {
    return usage_error(
        options, std::string("invalid ") + name + " '" + value + "' (" +
                     (shard ? "K/N, 0 <= K < N" : "START:END, START <= END") +
                     ")");
  }
  return true;
}

// Reads the --extract option at the cursor and its directory.
static bool read_extract(WordCursor* words, ReportOptions* options) {
  if (!option_value(words, "--extract", &options->extract_dir)) {
    return usage_error(options, "option '--extract' requires an argument");
  }
  if (options->extract_dir.empty()) {
    return usage_error(options, "option '--extract' requires a directory");
  }
  options->extract = true;
  return true;
}

// Reads the word at the cursor (and the value after it, for an option
// that takes one); false once the action is decided.
static bool read_word(WordCursor* words, ReportOptions* options) {
  const std::string word = words->argv[words->i];
  if (words->options_end || word.size() < 2 || word[0] != '-') {
    options->paths.push_back(word);
    return true;
  }
  if (word == "--salvage") {
    options->salvage = true;
    return true;
  }
  if (word == "--") {
    words->options_end = true;
    return true;
  }
  if (word == "--help" || word == "--version") {
    options->action =
        word == "--help" ? ReportAction::Help : ReportAction::Version;
    return false;
  }
  if (is_option(word, "--format")) return read_format(words, options);
  if (is_option(word, "--hash")) return read_hash(words, options);
  if (is_option(word, "--range") || is_option(word, "--shard")) {
    return read_range(words, options);
  }
  if (word == "--merge") return true;
  if (is_option(word, "--extract")) return read_extract(words, options);
  return usage_error(options, "unrecognized option '" + word + "'");
}

// Whether --merge is among the options of argv[1..argc), before any "--".
static bool merge_asked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return false;
    if (word == "--merge") return true;
  }
  return false;
}

ReportOptions parse_report_options(int argc, char** argv) {
  ReportOptions options;
  options.action = ReportAction::Run;
  options.format = ReportFormat::Jsonl;
  options.salvage = false;
  options.digest_kinds = {DigestKind::Sha256};
  options.extract = false;
  options.command_line = kReportProgram;
  for (int i = 1; i < argc; ++i) {
    options.command_line += std::string(" ") + argv[i];
  }
  options.range = RangeRequest{};
  WordCursor words = {argc, argv, 1, false, merge_asked(argc, argv)};
  for (; words.i < argc; ++words.i) {
    if (!read_word(&words, &options)) return options;
  }
  if (!words.merge) {
    if (options.paths.empty()) {
      usage_error(&options, "missing FILE");
    } else if (options.paths.size() > 1 &&
               options.format == ReportFormat::Dfxml) {
      // A DFXML document describes one image.
      usage_error(&options, "--format=dfxml takes one FILE");
    } else if (options.paths.size() > 1 && options.range.given) {
      // A range is of one input.
      usage_error(&options, "--range and --shard take one FILE");
    }
    return options;
  }
  if (options.range.given || options.format != ReportFormat::Jsonl ||
      options.extract) {
    usage_error(&options,
                "--merge takes no --range, --shard, --extract or --format");
  } else if (options.paths.empty()) {
    usage_error(&options, "missing REPORT");
  } else {
    options.action = ReportAction::Merge;
  }
  return options;
}
