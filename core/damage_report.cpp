/*
 * Builds the one-line text for each damage report and keeps a per-table count, behind a mutex so a
 * worker thread can add while another reads. DamageLine is used per report; Summary sums up the
 * tally.
 */
#include "core/damage_report.h"

#include "core/text_codec.h"

namespace korvel {
namespace {

// The number goes through its UTF-8 decimal text.
std::u16string Number(uint64_t n) { return Utf8ToUtf16(std::to_string(n)); }

// What a line says for damage that has no message of its own.
const char16_t* KindText(DamageKind kind) {
  switch (kind) {
    case DamageKind::UnreadableCell:
      return u"Unreadable cell";
    case DamageKind::OverflowPointer:
      return u"Corruption in file Cell content area";
    case DamageKind::OverflowChainBroken:
    case DamageKind::PastEndOfFile:
      return u"Error in reading";
    case DamageKind::OverflowChainEnded:
      return u"Overflow chain ends before the value is complete";
    case DamageKind::IncompleteRecord:
      return u"Damaged record";
    case DamageKind::UnreadablePage:
      return u"Page could not be read";
  }
  // Reached only for a value outside the listed kinds.
  return u"Damaged record";
}

}  // namespace

// With no message, kind OverflowChainEnded, no table, page 4 and no cell, the line is "Overflow
// chain ends before the value is complete: page 4".
std::u16string DamageLine(const DamageReport& report) {
  std::u16string line = report.message.empty() ? KindText(report.kind) : report.message;
  line += u":";
  if (!report.table.empty()) line += u" table " + report.table + u",";
  line += u" page " + Number(report.page);
  if (report.cell != kNoCell) line += u", cell " + Number(static_cast<uint64_t>(report.cell));
  return line;
}

void DamageTally::Add(const DamageReport& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++total_;
  // Unreadable pages count toward the total but are kept out of the per-table counts.
  if (report.kind == DamageKind::UnreadablePage) {
    ++unreadablePages_;
    return;
  }
  // A linear search keeps tables in the order first met; an empty table name gets an entry of its
  // own.
  for (auto& [table, count] : perTable_) {
    if (table == report.table) {
      ++count;
      return;
    }
  }
  perTable_.emplace_back(report.table, 1);
}

uint64_t DamageTally::Total() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

std::u16string DamageTally::Summary() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (total_ == 0) return {};
  std::u16string text;
  if (unreadablePages_ != 0) {
    // With one unreadable page and three damaged records in notes: "1 page could not be read, 3
    // damaged records in notes; see the output pane". A count under an empty table name omits the
    // "in" part.
    text = Number(unreadablePages_) +
           (unreadablePages_ == 1 ? u" page could not be read" : u" pages could not be read");
  }
  for (const auto& [table, count] : perTable_) {
    if (!text.empty()) text += u", ";
    text += Number(count) + (count == 1 ? u" damaged record" : u" damaged records");
    if (!table.empty()) text += u" in " + table;
  }
  return text + u"; see the output pane";
}

void DamageTally::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  total_ = 0;
  unreadablePages_ = 0;
  perTable_.clear();
}

}  // namespace korvel
