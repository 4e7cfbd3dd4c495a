#pragma once
// The pages of a database that hold bytes the reader could not read (read
// errors, a file that shrank while open): they count as damaged pages, are
// named by number, and the recovery goes on with the rest.

#include <cstdint>
#include <string>
#include <vector>

#include "core/reader.h"

namespace korvel {

class EngineHost;

// Pages 1 to pageCount (page n at headerPosition + (n - 1) x pageSize) that
// hold any of the ranges, in order.
std::vector<uint64_t> UnreadablePages(const std::vector<UnreadableRange>& ranges,
                                      uint64_t headerPosition, uint64_t pageSize,
                                      uint64_t pageCount);

// The pages as runs: "3, 7-9, 12".
std::u16string PageRunsText(const std::vector<uint64_t>& pages);

// At most this many pages are reported one by one; the output line names
// them all.
inline constexpr size_t kUnreadablePagesReportedSingly = 100;

// Reports the pages to the host (a damage report per page and the line
// "Pages that could not be read: 3, 7-9"). Returns whether there were any.
bool ReportUnreadablePages(EngineHost& host, const std::vector<uint64_t>& pages);

}  // namespace korvel
