#include "core/unreadable_pages.h"

#include <algorithm>

#include "core/engine_host.h"
#include "core/text_codec.h"

namespace korvel {

std::vector<uint64_t> UnreadablePages(const std::vector<UnreadableRange>& ranges,
                                      uint64_t headerPosition, uint64_t pageSize,
                                      uint64_t pageCount) {
  std::vector<uint64_t> pages;
  if (pageSize == 0 || pageCount == 0) return pages;
  const uint64_t end = headerPosition + pageCount * pageSize;
  for (const UnreadableRange& r : ranges) {
    const uint64_t first = std::max(r.offset, headerPosition);
    const uint64_t last = std::min(r.offset + r.length, end);
    if (r.length == 0 || first >= last) continue;
    const uint64_t firstPage = (first - headerPosition) / pageSize + 1;
    const uint64_t lastPage = (last - 1 - headerPosition) / pageSize + 1;
    for (uint64_t page = firstPage; page <= lastPage; ++page) {
      if (pages.empty() || pages.back() < page) pages.push_back(page);
    }
  }
  return pages;
}

std::u16string PageRunsText(const std::vector<uint64_t>& pages) {
  std::string text;
  for (size_t i = 0; i < pages.size();) {
    size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(pages[i]);
    if (j > i) text += "-" + std::to_string(pages[j]);
    i = j + 1;
  }
  return Utf8ToUtf16(text);
}

bool ReportUnreadablePages(EngineHost& host, const std::vector<uint64_t>& pages) {
  if (pages.empty()) return false;
  for (size_t i = 0; i < pages.size() && i < kUnreadablePagesReportedSingly; ++i) {
    host.ReportDamage({DamageKind::UnreadablePage, pages[i], kNoCell, {}, {}});
  }
  host.WriteOutputLine(u"Pages that could not be read: " + PageRunsText(pages));
  return true;
}

}  // namespace korvel
