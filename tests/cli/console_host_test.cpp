/*
 * Tests the console host a recovery run talks through. Lines, messages, questions, a progress bar,
 * streamed record rows and damage reports all go to one error stream, and answers are read from an
 * input stream. The settings decide what happens: quiet filtering, prompting on a terminal,
 * answering yes by itself, and drawing the bar. Record rows can also be passed on to a RowWriter
 * sink, and a shared atomic flag carries a stop request.
 */
#include "cli/console_host.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/recover_command.h"

namespace korvel::cli {
namespace {

// Holds everything the host writes to or reads from. Members are built in declaration order, so
// err, in and stop already exist when the host is given references to them and a pointer to stop.
struct Console {
  std::ostringstream err;
  std::istringstream in;
  std::atomic<bool> stop{false};
  ConsoleHost host;
  explicit Console(ConsoleSettings settings, const std::string& input = "")
      : in(input), host(err, in, settings, &stop) {}
};

// The caption comes first, then a colon and the text. The accented letter comes out as its two
// UTF-8 bytes, so UTF-16 input is converted before writing.
TEST(ConsoleHost, OutputLinesAndMessagesGoToStandardErrorAsWritten) {
  Console c({});
  c.host.WriteOutputLine(u"Creating Database");
  c.host.ShowMessage(u"File is corrupted", u"File_Corrupted", MessageButtons::Ok,
                     MessageIcon::None);
  c.host.ShowMessage(u"Scanning done \u00e9", u"Korvel Lumquist v22.0", MessageButtons::Ok,
                     MessageIcon::Information);
  EXPECT_EQ(c.err.str(),
            "Creating Database\n"
            "File_Corrupted: File is corrupted\n"
            "Korvel Lumquist v22.0: Scanning done \xc3\xa9\n");
}

// With quiet set, the plain output line, the bar and the informational message are dropped. The
// line starting with Error, the message with no icon and the yes/no question still appear. The
// question is answered No because no --yes was given and terminal prompting is off.
TEST(ConsoleHost, QuietKeepsOnlyErrorLinesWarningsAndQuestions) {
  Console c({.quiet = true, .progressBar = true});
  c.host.WriteOutputLine(u"Table t contain 3 rows");
  c.host.WriteOutputLine(u"Error: no such table: main.t");
  c.host.SetProgressRange(10);
  c.host.SetProgressPos(5);
  c.host.ShowMessage(u"Scanning done", u"cap", MessageButtons::Ok, MessageIcon::Information);
  c.host.ShowMessage(u"File is corrupted", u"cap", MessageButtons::Ok, MessageIcon::None);
  c.host.ShowMessage(u"Replace?", u"cap", MessageButtons::YesNo, MessageIcon::Information);
  EXPECT_EQ(c.err.str(),
            "Error: no such table: main.t\ncap: File is corrupted\n"
            "cap: Replace? [y/N] n (standard input is not a terminal; --yes answers Yes)\n");
}

// Each case pairs settings and typed input with the expected answer and echo. With --yes, nothing
// is read. Without askOnTerminal, typed input is ignored. On a terminal, "y" and " YES " both
// count as yes, while an empty line or "nope" counts as no. An input that ends at once closes the
// prompt with a newline.
TEST(ConsoleHost, QuestionsAreAnsweredByYesTheTerminalOrNo) {
  struct Case {
    ConsoleSettings settings;
    std::string typed;
    MessageAnswer answer;
    std::string shown;
  } cases[] = {
      {{.assumeYes = true}, "", MessageAnswer::Yes, "cap: Replace? [y/N] y (--yes)\n"},
      {{},
       "y\n",
       MessageAnswer::No,
       "cap: Replace? [y/N] n (standard input is not a terminal; --yes answers Yes)\n"},
      {{.askOnTerminal = true}, "y\n", MessageAnswer::Yes, "cap: Replace? [y/N] "},
      {{.askOnTerminal = true}, " YES \n", MessageAnswer::Yes, "cap: Replace? [y/N] "},
      {{.askOnTerminal = true}, "\n", MessageAnswer::No, "cap: Replace? [y/N] "},
      {{.askOnTerminal = true}, "nope\n", MessageAnswer::No, "cap: Replace? [y/N] "},
      {{.askOnTerminal = true}, "", MessageAnswer::No, "cap: Replace? [y/N] \n"},
  };
  for (const auto& k : cases) {
    Console c(k.settings, k.typed);
    EXPECT_EQ(c.host.ShowMessage(u"Replace?", u"cap", MessageButtons::YesNo, MessageIcon::Question),
              k.answer)
        << k.typed;
    EXPECT_EQ(c.err.str(), k.shown) << k.typed;
  }
}

// Range 200 at position 50 gives 50/200 = 25% and seven filled cells. Before the next line, the
// bar is wiped with a carriage return and the ANSI erase-to-end-of-line sequence, so the line does
// not land in the middle of the bar.
TEST(ConsoleHost, TheProgressBarIsDrawnOnATerminalAndClearedBeforeALine) {
  Console c({.progressBar = true});
  c.host.SetProgressRange(200);
  c.host.SetProgressPos(50);
  EXPECT_EQ(c.err.str(), "\r[#######.......................] 25% 50/200");
  c.host.WriteOutputLine(u"line");
  EXPECT_EQ(c.err.str(), "\r[#######.......................] 25% 50/200\r\033[Kline\n");

  // Without progressBar, position updates write nothing at all.
  Console plain({});
  plain.host.SetProgressRange(200);
  plain.host.SetProgressPos(50);
  EXPECT_EQ(plain.err.str(), "");
}

// Each redraw starts with a carriage return. A million calls may therefore give at most
// 1000000/256 + 1 = 3907 of them, and at least one, so the bar still shows up.
TEST(ConsoleHost, ThrottlesTheBarForOneCallPerRecord) {
  Console c({.progressBar = true});
  c.host.SetProgressRange(1000000);
  for (uint64_t i = 1; i <= 1000000; ++i) c.host.SetProgressPos(i);
  // One bar per 256 calls at most, and fewer still within 100 ms.
  const std::string text = c.err.str();
  EXPECT_LE(std::count(text.begin(), text.end(), '\r'), 1000000 / 256 + 1);
  EXPECT_GE(std::count(text.begin(), text.end(), '\r'), 1);
}

// A row added while no sink is set is still counted, so the count reaches two although only the
// second row appears in the TSV output. Clearing resets the count to zero.
TEST(ConsoleHost, RowsStreamToTheSinkAndTheStopRequestIsRead) {
  Console c({});
  std::ostringstream out;
  RowWriter writer(out, RowFormat::Tsv, {"a", "b"});
  c.host.AddRecordRow({u"1", u"x"});  // no sink: counted only
  c.host.SetRowSink(&writer);
  c.host.AddRecordRow({u"2", u"\u00e9"});
  c.host.SetRowSink(nullptr);
  EXPECT_EQ(out.str(), "a\tb\n2\t\xc3\xa9\n");
  EXPECT_EQ(c.host.RecordRowCount(), 2u);
  c.host.ClearRecordRows();
  EXPECT_EQ(c.host.RecordRowCount(), 0u);

  // StopRequested reads the shared flag on every call, so setting it from outside is seen at once.
  EXPECT_FALSE(c.host.StopRequested());
  c.stop = true;
  EXPECT_TRUE(c.host.StopRequested());
}

// The group items end in spaces and the object items have spaces around them; ListObjects trims
// them. Each group maps to its kind, and tree order is kept, so t1, inserted First after t2, is
// listed before it.
TEST(ListObjects, OneLinePerObjectInTreeOrderWithTrimmedNames) {
  ObjectTree tree;
  ScanSettings s;
  const TreeItem root = tree.InsertItem(u"/x.db", kNoItem, InsertPosition::Last);
  s.tablesGroup = tree.InsertItem(u"TABLES  ", root, InsertPosition::Last);
  s.indexesGroup = tree.InsertItem(u"INDEXES  ", root, InsertPosition::Last);
  s.viewsGroup = tree.InsertItem(u"VIEWS  ", root, InsertPosition::Last);
  s.triggersGroup = tree.InsertItem(u"TRIGGERS  ", root, InsertPosition::Last);
  tree.InsertItem(u" t2 ", s.tablesGroup, InsertPosition::First);
  tree.InsertItem(u" t1 ", s.tablesGroup, InsertPosition::First);
  tree.InsertItem(u" i1 ON t1", s.indexesGroup, InsertPosition::Last);
  tree.InsertItem(u" v", s.viewsGroup, InsertPosition::Last);
  tree.InsertItem(u"g1", s.triggersGroup, InsertPosition::Last);
  EXPECT_EQ(ListObjects(tree, s),
            (std::vector<std::string>{"table\tt1", "table\tt2", "index\ti1 ON t1", "view\tv",
                                      "trigger\tg1"}));
}

// Each report becomes one line: its text, or for UnreadableCell with empty text "Unreadable cell",
// followed by table, page and cell. Every report adds one to the count.
TEST(ConsoleHost, EachDamagedRecordIsALineNamingItsPageAndCell) {
  Console c({});
  c.host.ReportDamage(
      {DamageKind::OverflowPointer, 7, 3, u"notes", u"Corruption in file Cell content area"});
  c.host.ReportDamage({DamageKind::UnreadableCell, 9, 0, u"notes", u""});
  EXPECT_EQ(c.err.str(),
            "Corruption in file Cell content area: table notes, page 7, cell 3\n"
            "Unreadable cell: table notes, page 9, cell 0\n");
  EXPECT_EQ(c.host.DamagedRecordCount(), 2u);
}

// Under quiet, reports are only counted. The summary is written when the host is destroyed at the
// end of the inner scope, which is why err is empty inside the scope and filled after it.
TEST(ConsoleHost, QuietSaysOnlyHowManyRecordsWereDamagedOnceAtTheEnd) {
  std::ostringstream err;
  {
    std::istringstream in;
    ConsoleHost host(err, in, {.quiet = true}, nullptr);
    for (int cell = 0; cell < 3; ++cell) {
      host.ReportDamage({DamageKind::OverflowChainBroken, 4, cell, u"t", u"Error in reading"});
    }
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_EQ(err.str(), "korvel-recover: 3 damaged records (run without -q to see where)\n");

  // Nothing damaged: nothing said.
  std::ostringstream calm;
  {
    std::istringstream in;
    ConsoleHost host(calm, in, {.quiet = true}, nullptr);
  }
  EXPECT_EQ(calm.str(), "");
}

}  // namespace
}  // namespace korvel::cli
