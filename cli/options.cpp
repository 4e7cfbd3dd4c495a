#include "cli/options.h"

#include <getopt.h>

namespace korvel::cli {

namespace {

bool ParseFormat(const std::string& text, RowFormat& format) {
  if (text == "tsv")
    format = RowFormat::Tsv;
  else if (text == "csv")
    format = RowFormat::Csv;
  else if (text == "json")
    format = RowFormat::Json;
  else
    return false;
  return true;
}

// The codes getopt_long returns. An option's short form returns its letter;
// a long form returns a code of its own above every letter, so that messages
// can name the option as the user wrote it.
enum OptionCode : int {
  kFileArgument = 1,  // a non-option argument, in order (the "-" of kShortOptions)
  kLongHelp = 256,
  kLongVersion,
  kLongList,
  kLongYes,
  kLongQuiet,
  kLongOutput,
  kLongOnly,
  kLongShow,
  kLongFormat,
  kLongNoDeleted,
  kLongNoOrphans,
  kLongNoWal,
  kLongNoJournal,
};

// "-": non-options come back in order as kFileArgument, whatever
// POSIXLY_CORRECT says; ":": a missing value returns ':' instead of '?'.
constexpr char kShortOptions[] = "-:hVlyqo:t:s:";

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kLongHelp},
    {"version", no_argument, nullptr, kLongVersion},
    {"list", no_argument, nullptr, kLongList},
    {"yes", no_argument, nullptr, kLongYes},
    {"quiet", no_argument, nullptr, kLongQuiet},
    {"output", required_argument, nullptr, kLongOutput},
    {"only", required_argument, nullptr, kLongOnly},
    {"show", required_argument, nullptr, kLongShow},
    {"format", required_argument, nullptr, kLongFormat},
    {"no-deleted", no_argument, nullptr, kLongNoDeleted},
    {"no-orphans", no_argument, nullptr, kLongNoOrphans},
    {"no-wal", no_argument, nullptr, kLongNoWal},
    {"no-journal", no_argument, nullptr, kLongNoJournal},
    {nullptr, 0, nullptr, 0},
};

// The option a code stands for, as the user wrote it: "-o" or "--output".
std::string OptionName(int code) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (o->val == code) return std::string("--") + o->name;
  }
  return std::string("-") + static_cast<char>(code);
}

// A long option's name as written in an argument, without its "=value".
std::string WrittenLongName(const char* argument) {
  const std::string text = argument;
  return text.substr(0, text.find('='));
}

// getopt_long keeps its position in globals (optind and the cluster being
// read); this owns them for one parse and leaves them reset, so that every
// parse starts afresh. Not for use by two threads at once.
class GetoptSession {
 public:
  GetoptSession() { Reset(); }
  ~GetoptSession() { Reset(); }
  GetoptSession(const GetoptSession&) = delete;
  GetoptSession& operator=(const GetoptSession&) = delete;

 private:
  static void Reset() {
    optind = 0;  // 0, not 1: glibc then also forgets a half-read cluster
    opterr = 0;  // our own messages only
    optarg = nullptr;
    optopt = 0;
  }
};

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  CliOptions& o = parsed.options;
  std::vector<std::string> files;
  bool formatGiven = false;

  // getopt_long wants a C argv with the program's name first; it may
  // reorder the pointers but not the texts, which stay in this copy.
  std::vector<std::string> texts;
  texts.reserve(args.size() + 1);
  texts.push_back("korvel-recover");
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(texts.size());

  GetoptSession session;
  while (parsed.error.empty()) {
    const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    const std::string value = optarg != nullptr ? optarg : "";
    switch (code) {
      case kFileArgument:
        files.push_back(value);
        break;
      case 'h':
      case kLongHelp:
        o.help = true;
        break;
      case 'V':
      case kLongVersion:
        o.version = true;
        break;
      case 'l':
      case kLongList:
        o.list = true;
        break;
      case 'y':
      case kLongYes:
        o.yes = true;
        break;
      case 'q':
      case kLongQuiet:
        o.quiet = true;
        break;
      case kLongNoDeleted:
        o.noDeleted = true;
        break;
      case kLongNoOrphans:
        o.noOrphans = true;
        break;
      case kLongNoWal:
        o.noWal = true;
        break;
      case kLongNoJournal:
        o.noJournal = true;
        break;
      case 'o':
      case kLongOutput:
        if (value.empty()) parsed.error = "option " + OptionName(code) + " needs a path";
        o.output = value;
        break;
      case 't':
      case kLongOnly:
        o.only.push_back(value);
        break;
      case 's':
      case kLongShow:
        if (o.showGiven) parsed.error = "option " + OptionName(code) + " may be given only once";
        o.show = value;
        o.showGiven = true;
        break;
      case kLongFormat:
        if (!ParseFormat(value, o.format)) {
          parsed.error = "unknown format \"" + value + "\" (use tsv, csv or json)";
        }
        formatGiven = true;
        break;
      case ':':
        parsed.error = "option " + OptionName(optopt) + " needs a value";
        break;
      default:  // '?'
        // A long option that takes no value but was given one carries its
        // code in optopt; an unknown long option carries 0 and an unknown
        // letter the letter itself.
        if (optopt >= kLongHelp) {
          parsed.error = "option " + OptionName(optopt) + " takes no value";
        } else if (optopt != 0) {
          parsed.error = "unknown option " + OptionName(optopt);
        } else {
          parsed.error = "unknown option " + WrittenLongName(argv[optind - 1]);
        }
        break;
    }
  }
  // After "--" the rest are files.
  for (int i = optind; parsed.error.empty() && i < argc; ++i) files.push_back(argv[i]);

  if (!parsed.error.empty() || o.help || o.version) return parsed;
  if (files.empty()) {
    parsed.error = "no database file given";
  } else if (files.size() > 1) {
    parsed.error = "more than one database file given";
  } else if (o.list && o.showGiven) {
    parsed.error = "--list and --show cannot be combined";
  } else if (formatGiven && !o.showGiven) {
    parsed.error = "--format applies to --show only";
  } else {
    o.file = files[0];
  }
  return parsed;
}

std::string UsageText() {
  return "Usage: korvel-recover [OPTIONS] FILE\n"
         "Recovers the tables, indexes, views and triggers of the damaged SQLite database\n"
         "FILE into a new database \"Repaired_\" + its name, beside it. FILE is only read.\n"
         "\n"
         "  -l, --list           print each recovered object as KIND<TAB>NAME and exit\n"
         "  -s, --show NAME      print the records of table NAME, or the statement of\n"
         "                       index, view or trigger NAME, to standard output and exit\n"
         "      --format FORMAT  tsv (default), csv or json, for --show\n"
         "  -o, --output PATH    write the repaired database to PATH\n"
         "  -t, --only NAME      recover only the object NAME (repeatable)\n"
         "      --no-deleted     leave out the deleted records found in free space and\n"
         "                       on freelist pages (group \"deleted\", tables NAME_deleted)\n"
         "      --no-orphans     leave out the pages no table reaches (their rows join\n"
         "                       the table they fit, or the table lost_and_found)\n"
         "      --no-wal         read FILE without its write-ahead log FILE-wal (by\n"
         "                       default its committed frames are applied)\n"
         "      --no-journal     read FILE without its rollback journal FILE-journal (by\n"
         "                       default a hot journal's original pages are applied)\n"
         "  -y, --yes            replace an existing repaired database without asking\n"
         "  -q, --quiet          print only errors, warnings and questions\n"
         "  -h, --help           show this help and exit\n"
         "  -V, --version        show the version and exit\n"
         "\n"
         "NAME is the object's name as --list prints it. Progress and results go to\n"
         "standard error; Ctrl-C stops a save after the current record and keeps what\n"
         "was written.\n"
         "\n"
         "Exit status: 0 success, 1 the file could not be read or recovered, 2 usage\n"
         "error, 3 an existing repaired database was kept (the question was answered No).\n";
}

}  // namespace korvel::cli
