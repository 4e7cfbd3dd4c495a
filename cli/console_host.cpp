/*
 * Implements the console engine host, which writes every line, note and message to the error
 * stream and flushes it at once. Any progress bar is erased first, so text never lands on top of
 * it. Quiet mode keeps only lines starting with "Error", warnings and questions, and it counts
 * damaged records instead of printing them. That count is noted once, either by NoteDamageCount or
 * by the destructor. Positions are stored on every progress call, but the bar is redrawn only on
 * sampled calls, at most once per 100 ms.
 */
#include "cli/console_host.h"

#include <string>

#include "core/text_codec.h"

namespace korvel::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// This is a prefix test: rfind from position 0 can only match at the start, so "Error: x" passes
// under -q but "No Error" does not.
bool IsErrorLine(const std::u16string& text) { return text.rfind(u"Error", 0) == 0; }

}  // namespace

ConsoleHost::ConsoleHost(std::ostream& err, std::istream& in, ConsoleSettings settings,
                         const std::atomic<bool>* stopRequest)
    : err_(err), in_(in), console_(settings), stopRequest_(stopRequest) {
  // A quiet run never draws the bar, whatever the terminal is, so SetProgressPos returns before it
  // looks at the clock.
  if (console_.quiet) console_.progressBar = false;
}

ConsoleHost::~ConsoleHost() { NoteDamageCount(); }

void ConsoleHost::ReportDamage(const DamageReport& report) {
  // The count is kept even when quiet, because NoteDamageCount reports it at the end.
  ++damaged_;
  if (console_.quiet) return;
  ClearProgress();
  err_ << Utf16ToUtf8(DamageLine(report)) << '\n';
  err_.flush();
}

void ConsoleHost::NoteDamageCount() {
  // Only quiet runs with damage need the summary, and the flag turns the destructor's call into a
  // no-op after an explicit call.
  if (!console_.quiet || damaged_ == 0 || damageCountNoted_) return;
  damageCountNoted_ = true;
  Note(std::to_string(damaged_) + (damaged_ == 1 ? " damaged record" : " damaged records") +
       " (run without -q to see where)");
}

void ConsoleHost::WriteOutputLine(const std::u16string& text) {
  if (console_.quiet && !IsErrorLine(text)) return;
  ClearProgress();
  err_ << Utf16ToUtf8(text) << '\n';
  err_.flush();
}

void ConsoleHost::Note(const std::string& text) {
  ClearProgress();
  err_ << "korvel-recover: " << text << '\n';
  err_.flush();
}

void ConsoleHost::SetProgressRange(uint64_t upper) {
  range_ = upper;
  position_ = 0;
}

void ConsoleHost::SetProgressPos(uint64_t position) {
  position_ = position;
  if (!console_.progressBar) return;
  // Called once per record: look at the clock only now and then.
  if ((calls_++ & 255) != 0) return;
  const auto now = std::chrono::steady_clock::now();
  // The interval applies only while a bar is shown, so after ClearProgress the next sampled call
  // redraws at once.
  if (barShown_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  DrawProgress();
}

void ConsoleHost::SetProgressVisible(bool visible) {
  if (!visible) ClearProgress();
}

void ConsoleHost::DrawProgress() {
  // A zero range means no range was set, and returning here also avoids dividing by zero.
  if (range_ == 0) return;
  // Clamping keeps filled within 0..30. For example, position 150 of range 600 gives 150*30/600 =
  // 7 '#', 23 '.' and 25%. The text still prints the unclamped position.
  const uint64_t shown = position_ > range_ ? range_ : position_;
  const int filled = static_cast<int>(shown * kBarWidth / range_);
  const int percent = static_cast<int>(shown * 100 / range_);
  std::string bar = "\r[";
  bar.append(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  bar += "] " + std::to_string(percent) + "% " + std::to_string(position_) + "/" +
         std::to_string(range_);
  err_ << bar;
  err_.flush();
  barShown_ = true;
}

void ConsoleHost::ClearProgress() {
  if (!barShown_) return;
  // A carriage return followed by erase-to-end-of-line wipes the bar in place, so the next text
  // starts at column 0.
  err_ << "\r\033[K";
  err_.flush();
  barShown_ = false;
}

MessageAnswer ConsoleHost::ShowMessage(const std::u16string& text, const std::u16string& caption,
                                       MessageButtons buttons, MessageIcon icon) {
  // Under -q a plain information notice is answered Ok silently, while warnings and questions are
  // still shown.
  if (console_.quiet && buttons == MessageButtons::Ok && icon == MessageIcon::Information) {
    return MessageAnswer::Ok;
  }
  ClearProgress();
  err_ << Utf16ToUtf8(caption) << ": " << Utf16ToUtf8(text);
  if (buttons == MessageButtons::Ok) {
    err_ << '\n';
    err_.flush();
    return MessageAnswer::Ok;
  }
  if (console_.assumeYes) {
    err_ << " [y/N] y (--yes)\n";
    err_.flush();
    return MessageAnswer::Yes;
  }
  // When input is not a terminal, the question is answered No without reading, so a piped run
  // never blocks.
  if (!console_.askOnTerminal) {
    err_ << " [y/N] n (standard input is not a terminal; --yes answers Yes)\n";
    err_.flush();
    return MessageAnswer::No;
  }
  err_ << " [y/N] ";
  err_.flush();
  std::string answer;
  // End of input or a read error answers No, and the newline ends the prompt line.
  if (!std::getline(in_, answer)) {
    err_ << '\n';
    return MessageAnswer::No;
  }
  // The answer is trimmed of blanks and uppercased, so " yes " and "y" both mean Yes; anything
  // else, including an empty line, means No.
  const std::u16string trimmed = AsciiUpper(TrimBlanks(Utf8ToUtf16(answer)));
  return trimmed == u"Y" || trimmed == u"YES" ? MessageAnswer::Yes : MessageAnswer::No;
}

void ConsoleHost::AddRecordRow(RecordRow row) {
  // Rows are counted even without a sink, since RecordRowCount reports this total.
  ++rowCount_;
  if (sink_ == nullptr) return;
  std::vector<std::string> values;
  values.reserve(row.size());
  for (const auto& value : row) values.push_back(Utf16ToUtf8(value));
  sink_->Row(values);
}

}  // namespace korvel::cli
