#pragma once
// The walk of the schema b-tree of a format-3 file. It starts on page 1,
// descends depth first into interior pages (cells in order, the right-most
// child last, no page twice), reads every schema record of the leaf pages it
// reaches, finds the statement in the record's text by its first words and
// hands tables and indexes to the statement parser; views and triggers are
// stored as they stand. Damaged records, out-of-range children and
// statements that cannot be parsed are reported and skipped: everything else
// is still found.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_host.h"
#include "core/reader.h"
#include "format3/page_layout.h"
#include "format3/sqlite_ver3.h"
#include "format3/statement_parser.h"

namespace korvel {

// A schema record whose statement is garbage but whose type is "table".
struct DamagedTableRecord {
  std::u16string name;
  int64_t rootPage = 0;
};

// An index statement found, with its root page.
struct IndexRoot {
  std::u16string statement;
  int64_t rootPage = 0;
};

struct SchemaScan {
  sqlite_ver3& engine;
  EngineHost& host;
  Reader& reader;
  ScanReporter& report;
  PageGeometry geometry;
  uint32_t usableSize = 0;  // page size less the reserved bytes at the end of each page
  TextPass pass = TextPass::Utf8;
  bool bigEndian = false;  // UTF-16 pass: the texts' units are stored big-endian
  // Found on the way, for the tables rebuilt after the walk.
  std::vector<DamagedTableRecord> damagedTables;
  std::vector<IndexRoot> indexRoots;
};

// What the schema cell reader found in one cell.
struct SchemaCellText {
  std::string bytes;     // the statement (or the whole record body), in the file's encoding
  int64_t rootPage = 0;  // meaningful only when the record names a statement and a root page
  // The record's type and name fields, in the file's encoding, when they
  // are texts kept on the cell's page.
  std::string type;
  std::string name;
};

// Reads the schema record whose cell starts at cellOffset of page. Without a
// text (a body beyond the end of the file, a broken overflow chain, an empty
// body) it returns nothing; a body beyond the end of the file is reported
// with "Error in reading". Sets the engine's last text length.
std::optional<SchemaCellText> ReadSchemaCell(SchemaScan& scan, uint64_t page, uint16_t cellOffset);

// Finds the statement in one record's text and stores or parses it.
// classifyFrom: the character where the search starts.
void ClassifySchemaText(SchemaScan& scan, const SchemaCellText& text, size_t classifyFrom,
                        bool rightMost);

// The whole walk, from page 1. Ends the scan (through the reporter) only
// when page 1 is no table b-tree page.
void DiscoverSchema(SchemaScan& scan);

}  // namespace korvel
