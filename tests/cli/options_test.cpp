/*
 * Checks ParseCommandLine, which turns an argument list into CliOptions or an error text, and
 * checks UsageText. Short flags can be clustered or take their value attached. Long options take a
 * value as the next argument or after '='. The file may come before or after the options, and '--'
 * ends option parsing. Errors come back as text and are never printed, and each call must start
 * from a fresh parser state.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvel::cli {
namespace {

// -tt2 is the short form of --only with its value attached. Repeated --only values pile up in
// order, including "t 3" given after '='.
TEST(CommandLine, ReadsEveryOptionInItsShortAndLongForms) {
  const auto parsed = ParseCommandLine(
      {"-y", "--quiet", "-o", "out.db", "--only", "t1", "-tt2", "--only=t 3", "damaged.db"});
  ASSERT_EQ(parsed.error, "");
  const CliOptions& o = parsed.options;
  EXPECT_TRUE(o.yes);
  EXPECT_TRUE(o.quiet);
  EXPECT_FALSE(o.list);
  EXPECT_EQ(o.output, "out.db");
  EXPECT_EQ(o.only, (std::vector<std::string>{"t1", "t2", "t 3"}));
  EXPECT_EQ(o.file, "damaged.db");
}

// The file, the -s/--show value and the format are all found wherever --format sits. With no
// --format, the format is TSV.
TEST(CommandLine, ShowTakesAFormat) {
  struct Case {
    std::vector<std::string> args;
    RowFormat format;
  } cases[] = {
      {{"-s", "t1", "x.db"}, RowFormat::Tsv},
      {{"--show", "t1", "--format", "csv", "x.db"}, RowFormat::Csv},
      {{"--format=json", "--show=t1", "x.db"}, RowFormat::Json},
      {{"x.db", "-st1", "--format", "tsv"}, RowFormat::Tsv},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.args);
    ASSERT_EQ(parsed.error, "") << c.args[0];
    EXPECT_TRUE(parsed.options.showGiven);
    EXPECT_EQ(parsed.options.show, "t1");
    EXPECT_EQ(parsed.options.format, c.format);
    EXPECT_EQ(parsed.options.file, "x.db");
  }
}

// -yq sets two flags from one cluster. After "--", an argument starting with a dash is taken as
// the file name.
TEST(CommandLine, FlagsCombineAndDoubleDashEndsTheOptions) {
  auto parsed = ParseCommandLine({"-yq", "--list", "x.db"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.yes && parsed.options.quiet && parsed.options.list);

  parsed = ParseCommandLine({"--", "-odd name.db"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.file, "-odd name.db");
}

// These options parse without a file, which is otherwise an error. For -V, the test only checks
// that no error comes back.
TEST(CommandLine, HelpAndVersionNeedNoFile) {
  EXPECT_TRUE(ParseCommandLine({"--help"}).options.help);
  EXPECT_TRUE(ParseCommandLine({"-h"}).options.help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).options.version);
  EXPECT_EQ(ParseCommandLine({"-V"}).error, "");
}

// Each case names its exact message. An option at the end has no value left. An empty value after
// '=' is refused for --output. A flag given '=' is refused. --format without --show is refused,
// and so is -s given twice.
TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no database file given"},
      {{"a.db", "b.db"}, "more than one database file given"},
      {{"--frobnicate", "a.db"}, "unknown option --frobnicate"},
      {{"-x", "a.db"}, "unknown option -x"},
      {{"a.db", "-o"}, "option -o needs a value"},
      {{"a.db", "--show"}, "option --show needs a value"},
      {{"--output=", "a.db"}, "option --output needs a path"},
      {{"--list=yes", "a.db"}, "option --list takes no value"},
      {{"--show", "t", "--format", "xml", "a.db"}, "unknown format \"xml\" (use tsv, csv or json)"},
      {{"--format", "csv", "a.db"}, "--format applies to --show only"},
      {{"--list", "--show", "t", "a.db"}, "--list and --show cannot be combined"},
      {{"-s", "t", "-s", "u", "a.db"}, "option -s may be given only once"},
  };
  for (const auto& [args, error] : cases) {
    EXPECT_EQ(ParseCommandLine(args).error, error) << (args.empty() ? "" : args[0]);
  }
}

// CaptureStderr confirms the parser prints nothing itself. The last parse confirms that neither
// the leftover cluster nor any flag, such as yes, carries over from the failed calls.
TEST(CommandLine, EachParseStartsAfreshAndPrintsNothingItself) {
  // An error in the middle of "-xy" leaves the parser inside that cluster;
  // the next command line must not go on from there.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ParseCommandLine({"-xy", "a.db"}).error, "unknown option -x");
  EXPECT_EQ(ParseCommandLine({"--list=yes", "a.db"}).error, "option --list takes no value");
  EXPECT_EQ(ParseCommandLine({"a.db", "-o"}).error, "option -o needs a value");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const auto parsed = ParseCommandLine({"b.db"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_FALSE(parsed.options.yes);
  EXPECT_EQ(parsed.options.file, "b.db");
}

// Under this variable a POSIX-conforming scan stops at the first non-option, yet options after the
// file must still be read. The variable is removed right after parsing so the tests that follow
// run without it.
TEST(CommandLine, OptionsAfterTheFileCountAlsoWhenPosixlyCorrect) {
  ::setenv("POSIXLY_CORRECT", "1", 1);
  const auto parsed = ParseCommandLine({"x.db", "-y", "--list"});
  ::unsetenv("POSIXLY_CORRECT");
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.yes && parsed.options.list);
  EXPECT_EQ(parsed.options.file, "x.db");
}

// "Exit status" is a section heading, checked next to the options.
TEST(CommandLine, UsageTextNamesEveryOption) {
  const std::string usage = UsageText();
  for (const char* option : {"--list", "--show", "--format", "--output", "--only", "--yes",
                             "--quiet", "--help", "--version", "Exit status"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

// Both flags default to off, so deleted records and orphan pages are recovered unless left out.
// The flags may stand on either side of the file, and they take no value.
TEST(CommandLine, DeletedRecordsAndOrphanPagesAreOnUnlessLeftOut) {
  auto parsed = ParseCommandLine({"damaged.db"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_FALSE(parsed.options.noDeleted);
  EXPECT_FALSE(parsed.options.noOrphans);
  parsed = ParseCommandLine({"--no-deleted", "damaged.db", "--no-orphans"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.noDeleted);
  EXPECT_TRUE(parsed.options.noOrphans);
  EXPECT_EQ(ParseCommandLine({"--no-deleted=1", "damaged.db"}).error,
            "option --no-deleted takes no value");
  const std::string usage = UsageText();
  EXPECT_NE(usage.find("--no-deleted"), std::string::npos);
  EXPECT_NE(usage.find("--no-orphans"), std::string::npos);
}

// Like the previous test: the WAL and journal are read by default, each flag turns its part off,
// and an '=' value is refused.
TEST(CommandLine, TheWalAndTheJournalAreReadUnlessLeftOut) {
  auto parsed = ParseCommandLine({"damaged.db"});
  EXPECT_FALSE(parsed.options.noWal);
  EXPECT_FALSE(parsed.options.noJournal);
  parsed = ParseCommandLine({"--no-wal", "damaged.db", "--no-journal"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.noWal);
  EXPECT_TRUE(parsed.options.noJournal);
  EXPECT_EQ(ParseCommandLine({"--no-wal=yes", "damaged.db"}).error,
            "option --no-wal takes no value");
  const std::string usage = UsageText();
  EXPECT_NE(usage.find("--no-wal"), std::string::npos);
  EXPECT_NE(usage.find("--no-journal"), std::string::npos);
}

}  // namespace
}  // namespace korvel::cli
