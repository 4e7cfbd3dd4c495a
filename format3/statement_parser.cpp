/*
 * Reports scan damage and fatal ends, and turns one CREATE TABLE or CREATE INDEX statement, in
 * 8-bit or UTF-16 text, into entries of the engine's recovered model. StatementParser is
 * instantiated per character width by the four free functions at the end. Table first asks
 * DefineTable for a full reading and falls back to a character walk when the column list does not
 * close. The walks move through positions with At, which yields zero past either end, and Bound,
 * which throws Overrun once a position passes the end; Table and Index catch it, drop what the
 * walk kept, and report damage.
 */
#include "format3/statement_parser.h"

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/app_title.h"
#include "core/table_definition.h"
#include "core/text_codec.h"

namespace korvel {

// Every call marks the engine as having seen damage, but the message shows only the first time
// this text and caption pair comes up.
void ScanReporter::Damage(const std::u16string& text, const std::u16string& caption,
                          MessageIcon icon) {
  engine_.scanReportedDamage = true;
  if (shown_.emplace(text, caption).second) {
    host_.ShowMessage(text, caption, MessageButtons::Ok, icon);
  }
}

// Uses the same shown_ set as Damage, so a fatal message whose text and caption were already shown
// as damage sets scanEndedEarly without showing again.
void ScanReporter::Fatal(const std::u16string& text, const std::u16string& caption,
                         MessageIcon icon) {
  engine_.scanEndedEarly = true;
  if (shown_.emplace(text, caption).second) {
    host_.ShowMessage(text, caption, MessageButtons::Ok, icon);
  }
}

namespace {

// A move passed the end of the text.
struct Overrun {};

template <typename Ch>
class StatementParser {
 public:
  using View = std::basic_string_view<Ch>;
  using String = std::basic_string<Ch>;

  // n_ is kept signed so that positions before the start or past the end compare without wrapping.
  StatementParser(ParseContext& ctx, View text)
      : ctx_(ctx), model_(ctx.engine.model), t_(text), n_(static_cast<int64_t>(text.size())) {}

  // Order matters: a virtual table is skipped only when DefineTable could not read it, and the
  // model sizes are taken before the walk so a cut-short statement leaves no trace.
  ParseResult Table(size_t start, int64_t rootPage) {
    // A statement whose column list closes is read as the library reads
    // it; the walk below is left for texts cut short or run together.
    if (std::optional<TableDefinition> definition = DefineTable(t_, start)) {
      return TableFromDefinition(start, rootPage, std::move(*definition));
    }
    if (StartsWith(static_cast<int64_t>(start), "CREATE VIRTUAL"))
      return ParseResult::NothingStored;
    // On Overrun the text buffers are cut back to these sizes and the column types gathered so far
    // are cleared, then damage is reported.
    const size_t buffers8 = model_.textBuffers8.size();
    const size_t buffers16 = model_.textBuffers16.size();
    try {
      return TableOrThrow(static_cast<int64_t>(start), rootPage);
    } catch (const Overrun&) {
      // The table is appended only once its statement is read to its end:
      // drop the buffers kept on the way.
      model_.textBuffers8.resize(buffers8);
      model_.textBuffers16.resize(buffers16);
      model_.currentColumnTypes.clear();
      ctx_.report.Damage(kFileIsCorrupted, kAppTitle);
      return ParseResult::Corrupted;
    }
  }

  // The index's statements gather in pendingIndex_ and reach the model only after the walk ends;
  // an Overrun adds none of them.
  ParseResult Index(size_t start, bool unique) {
    pendingIndex_.clear();
    ParseResult result;
    try {
      result = IndexOrThrow(static_cast<int64_t>(start), unique);
    } catch (const Overrun&) {
      ctx_.report.Damage(kFileIsCorrupted, kAppTitle);
      return ParseResult::Corrupted;
    }
    for (String& statement : pendingIndex_) model_.AddIndex(std::move(statement));
    return result;
  }

 private:
  static constexpr bool kWide = std::is_same_v<Ch, char16_t>;

  // Out-of-range positions read as Ch(0), so loops that only compare with a character need Bound
  // to stop.
  Ch At(int64_t i) const { return i >= 0 && i < n_ ? t_[static_cast<size_t>(i)] : Ch(0); }
  // The test made before each step of a bounded move.
  void Bound(int64_t p) const {
    // Position n_ itself is allowed (it reads as zero); only a step past it throws.
    if (p > n_) throw Overrun{};
  }
  static bool Blank(Ch c) { return IsBlank(static_cast<char16_t>(c)); }
  // ASCII case-insensitive; false when the word would run past the end rather than reading beyond
  // it.
  bool StartsWith(int64_t p, std::string_view word) const {
    if (p < 0 || p + static_cast<int64_t>(word.size()) > n_) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (AsciiUpper(static_cast<char16_t>(t_[static_cast<size_t>(p) + i])) !=
          AsciiUpper(static_cast<char16_t>(word[i]))) {
        return false;
      }
    }
    return true;
  }
  static bool WordChar(Ch c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  // Clamps both ends into the text; an empty or inverted range gives an empty view.
  View Slice(int64_t from, int64_t to) const {
    if (from < 0) from = 0;
    if (to > n_) to = n_;
    if (from >= to) return View();
    return t_.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  }
  // Names of tables and columns: UTF-8 in a UTF-8 file.
  static std::u16string FromUtf8(View v) {
    // UTF-16 text is taken unchanged; only 8-bit text is decoded.
    if constexpr (kWide) {
      return std::u16string(v);
    } else {
      return Utf8ToUtf16(v);
    }
  }
  // Index names and type texts: the system code page in a UTF-8 file.
  static std::u16string FromCodePage(View v) {
    if constexpr (kWide) {
      return std::u16string(v);
    } else {
      return AnsiToUtf16(v);
    }
  }

  // Moves p to the next c (p itself included).
  int64_t NextOf(int64_t p, Ch c) const {
    // When c never comes, the walk runs onto the zero past the end and Bound throws at n_ + 1.
    while (At(p) != c) {
      Bound(p);
      ++p;
    }
    return p;
  }
  // From the "(" at p to the ")" that balances it.
  int64_t Balance(int64_t p) const {
    // Counts nesting and returns at the ")" that brings it back to zero; for "(a(b))" depth goes
    // 1, 2, 1, 0 and p ends on the last ")". A ")" seen before any "(" returns at once.
    int depth = 0;
    for (;;) {
      Bound(p);
      const Ch c = At(p);
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth <= 0) return p;
      }
      ++p;
    }
  }

  // Shared ending of the walk: the descriptor goes into the buffer of the text's width, the
  // statement is the slice [start, end) with end excluded, and the column and declared types
  // gathered so far move into the found table and are cleared for the next one.
  void AppendTable(const std::u16string& descriptor, int64_t start, int64_t end,
                   const std::u16string& create) {
    if constexpr (kWide) {
      model_.textBuffers16.push_back(descriptor);
    } else {
      model_.textBuffers8.push_back(Utf16ToUtf8(descriptor));
    }
    FoundTableStatement found;
    found.descriptor = descriptor;
    found.wide = kWide;
    if constexpr (kWide) {
      found.statement16 = String(Slice(start, end));
    } else {
      found.statement8 = String(Slice(start, end));
    }
    found.create = create + u" )";
    found.columnTypes = std::move(model_.currentColumnTypes);
    found.declaredTypes = std::move(declared_);
    declared_.clear();
    model_.currentColumnTypes.clear();
    model_.AddTable(std::move(found));
  }

  // The type Column Mapping starts from is named by the declared type's
  // first word, with its size in parentheses: "INTEGER" of "INTEGER
  // checksum", "varchar(20)".
  static std::u16string FirstTypeWord(const std::u16string& declared) {
    // A "(" in the first word takes the type through its ")", or to the end when none closes:
    // "varchar(20) not null" gives "varchar(20)".
    size_t e = 0;
    while (e < declared.size() && !IsBlank(declared[e])) {
      if (declared[e] == u'(') {
        const size_t close = declared.find(u')', e);
        e = close == std::u16string::npos ? declared.size() : close + 1;
        break;
      }
      ++e;
    }
    return declared.substr(0, e);
  }

  // In UTF-16 text the name gets a trailing blank, as the walk's name keeps the blank before "(".
  ParseResult TableFromDefinition(size_t start, int64_t rootPage, TableDefinition d) {
    if constexpr (kWide) d.name += u' ';
    // A name of blanks only stores nothing.
    if (TrimBlanks(d.name).empty()) return ParseResult::NothingStored;
    if constexpr (kWide) {
      ctx_.host.WriteOutputLine(u"Table " + d.name + u" " + u" is found");
    } else {
      ctx_.host.WriteOutputLine(u"Table " + d.name + u"is found");
    }
    const std::u16string clean = ctx_.engine.CleanName(d.name);
    // When CleanName leaves nothing, the raw name is used without brackets.
    std::u16string create =
        clean.empty() ? u"create Table " + d.name + u" ( " : u"create Table [" + clean + u"] ( ";
    FoundTableStatement found;
    for (size_t c = 0; c < d.columns.size(); ++c) {
      const CatalogColumn& column = d.columns[c];
      if (c > 0) create += kWide ? u" , " : u", ";
      std::u16string type = u"TEXT";
      const std::u16string typeWord = FirstTypeWord(column.declaredType);
      // A column with no declared type, or whose mapped type IsKnownType rejects, becomes TEXT;
      // the leading blank matches the type texts the walk passes to MapType.
      if (!typeWord.empty()) {
        type = ctx_.engine.MapType(u" " + typeWord);
        if (!ctx_.engine.IsKnownType(type)) type = u"TEXT";
      }
      create += u"[" + ctx_.engine.CleanName(column.name) + u"] " + type;
      found.columnTypes.push_back(TrimBlanks(type));
      found.declaredTypes.push_back(column.declaredType);
    }
    // Virtual tables get root page 0 in their descriptor. The stored statement runs to listClose,
    // while wholeStatement runs to d.end.
    found.descriptor = TableDescriptorOf(d, d.isVirtual ? 0 : rootPage);
    if constexpr (kWide) {
      model_.textBuffers16.push_back(found.descriptor);
      found.statement16 =
          String(Slice(static_cast<int64_t>(start), static_cast<int64_t>(d.listClose)));
    } else {
      model_.textBuffers8.push_back(Utf16ToUtf8(found.descriptor));
      found.statement8 =
          String(Slice(static_cast<int64_t>(start), static_cast<int64_t>(d.listClose)));
    }
    found.wide = kWide;
    found.create = create + u" )";
    found.wholeStatement =
        FromUtf8(Slice(static_cast<int64_t>(start), static_cast<int64_t>(d.end)));
    found.definition = std::move(d);
    model_.AddTable(std::move(found));
    return ParseResult::Stored;
  }

  ParseResult TableOrThrow(int64_t S, int64_t rootPage) {
    // The name starts 13 characters past the statement start, the length of "CREATE TABLE ".
    const int64_t nameStart = S + 13;
    if (At(nameStart) == ')') return ParseResult::NothingStored;
    Bound(nameStart);
    // The name runs to the first "(", blanks included: "CREATE TABLE t (a INT)" gives "t ".
    const int64_t open = NextOf(nameStart, '(');
    std::u16string name = FromUtf8(Slice(nameStart, open));
    if constexpr (kWide) name += u' ';

    model_.currentColumnTypes.clear();
    declared_.clear();
    columns_.clear();
    columnKey_ = -1;
    std::u16string create;
    std::u16string segments;
    std::u16string head;
    const char16_t* separator = kWide ? u" , " : u", ";
    // k counts column items from 1; on the first item P jumps to the list's "(".
    int64_t k = 1;
    int64_t P = nameStart;
    for (;;) {
      Bound(P);
      // Each item consumes at least one character, so more items than characters means the walk is
      // stuck and is treated as an overrun.
      if (k > n_ + 2) throw Overrun{};  // every item consumes at least one character
      if (k == 1) P = open;
      while (Blank(At(P))) ++P;
      if (k == 1) {
        if constexpr (kWide) {
          ctx_.host.WriteOutputLine(u"Table " + name + u" " + u" is found");
        } else {
          ctx_.host.WriteOutputLine(u"Table " + name + u"is found");
        }
        head = name + u"+";
      }
      // Skips the "(" that opens the list (and any repeated ones) before the first column.
      if (At(P) == '(') {
        while (At(P) == '(') {
          Bound(P);
          ++P;
        }
      }
      if (At(P) == ',') ++P;
      while (Blank(At(P))) {
        Bound(P);
        ++P;
      }
      const bool bracket = At(P) == '[';
      if (k == 1) {
        const std::u16string clean = ctx_.engine.CleanName(name);
        create =
            clean.empty() ? u"create Table " + name + u" ( " : u"create Table [" + clean + u"] ( ";
      }
      // An item starting with one of these words, in any case, is read as a table constraint and
      // ends the column list.
      if (StartsWith(P, "CONSTRAINT") || StartsWith(P, "foreign key") || StartsWith(P, "unique") ||
          StartsWith(P, "check") || StartsWith(P, "PRIMARY KEY (") ||
          StartsWith(P, "PRIMARY KEY(")) {
        return ConstraintEnding(S, P, head, segments, rootPage, create);
      }

      // The end of the column definition.
      int64_t E;
      // E is the "," or ")" ending this column; checks, parenthesised sizes and char(...) are
      // jumped over so their commas and parentheses do not end it. "decimal(10,2)" is passed whole
      // by the NextOf at its "(".
      if (At(P) == ',') {
        E = P;
      } else {
        // In 8-bit text outside the right-most walk, "check" followed by a word character (as in
        // "checked") is not taken as a CHECK clause; "check]" is a bracketed name either way.
        const bool wordTest = !kWide && !ctx_.rightMost;
        int64_t x = P;
        for (;;) {
          Bound(x);
          if (At(x) == ')') {
            E = x;
            break;
          }
          if (StartsWith(x, "check") && At(x + 5) != ']' && !(wordTest && WordChar(At(x + 5)))) {
            x = Balance(NextOf(x, '('));
          }
          if (At(x) == '(') x = NextOf(x, ')');
          if (StartsWith(x, "char(") || StartsWith(x, "char (")) x = NextOf(x + 5, ')');
          ++x;
          if (At(x) == ',') {
            E = x;
            break;
          }
        }
      }
      // A ")" followed by a comma within two characters does not close the list: for "REAL), b" E
      // moves onto the "," and then onto the blank, and the walk goes on to the next item.
      if (At(E + 1) == ',' || At(E + 2) == ',') {
        ++E;
        if (At(E + 1) == ' ') ++E;
      }

      // The column name.
      int64_t te = P;
      while (te < E && At(te) != ' ' && At(te) != ',' && At(te) != ')') ++te;
      // A bracketed name holding blanks, such as "[first name]", is extended past its closing "]".
      if (bracket && At(te - 1) != ']') {
        te = NextOf(te, ']') + 1;
      }
      std::u16string column = FromUtf8(Slice(P, te));
      columns_.push_back(column);
      // columnKey_ keeps the first column whose definition holds PRIMARY KEY as words.
      if (columnKey_ < 0 && HasPrimaryKey(te, E)) {
        columnKey_ = static_cast<int>(columns_.size()) - 1;
      }
      if (k > 1) create += separator;
      create += u"[" + ctx_.engine.CleanName(column) + u"]";

      // Primary-key marks: "primary key" after "INTEGER".
      for (int64_t i = te; E - i > 18;) {
        if (!kWide) Bound(i);
        if (StartsWith(i, "INTEGER")) {
          i += 8;
          while (E - i >= 11) {
            if (!kWide) Bound(i);
            if (StartsWith(i, "primary key")) {
              column += u"< P.K >";
              i += 11;
            }
            i += 1;
          }
        }
        i += 1;
      }
      segments += column + u"~";

      // The declared type.
      const int64_t s = te;
      int64_t tt = s;
      while (At(tt) == ' ') ++tt;
      std::u16string typeText;
      // Definitions of three characters or fewer after the name get no type text. The text starts
      // at the blank after the name and ends at ",", ")" or the first blank after a character,
      // sizes included: " INTEGER primary key" gives " INTEGER".
      if (E - s > 3) {
        while (tt <= n_) {
          const Ch c = At(tt);
          if (c == ',' || c == ')') break;
          if (c == '(') tt = NextOf(tt, ')');
          ++tt;
          if (At(tt) == ' ') break;
        }
        typeText = FromCodePage(Slice(s, tt));
      }
      std::u16string type = u"TEXT";
      if (!typeText.empty()) {
        type = ctx_.engine.MapType(typeText);
        if (!ctx_.engine.IsKnownType(type)) type = u"TEXT";
      }
      create += u" " + type;
      model_.currentColumnTypes.push_back(TrimBlanks(type));
      declared_.push_back(TrimBlanks(typeText));

      P = E;
      // At the ")" closing the list the table is stored; a second ")" right after moves E so one
      // ")" falls inside the stored slice.
      if (At(P) == ')') {
        const std::u16string descriptor = Descriptor(head, segments, rootPage, E, -1);
        if (At(E + 1) == ')') ++E;
        AppendTable(descriptor, S, E, create);
        return ParseResult::Stored;
      }
      ++k;
    }
  }

  // A table constraint ends the column list: the statement runs to the ")"
  // that closes it.
  ParseResult ConstraintEnding(int64_t S, int64_t P, const std::u16string& head,
                               const std::u16string& segments, int64_t rootPage,
                               const std::u16string& create) {
    // Only an 8-bit "unique" constraint that runs past the end is kept; every other one throws.
    const bool lenient = !kWide && StartsWith(P, "unique");
    int64_t p = P;
    bool passed = false;
    while (At(p) != '(') {
      if (p > n_) {
        passed = true;
        break;
      }
      ++p;
    }
    if (!passed) {
      // Depth starts at 1 and the first "(" raises it to 2, so the loop stops at the ")" closing
      // the column list, not the constraint: in "PRIMARY KEY (a, b))" it goes 2, 1, 0 and p ends
      // on the last ")".
      int depth = 1;
      for (;;) {
        if (p > n_) {
          passed = true;
          break;
        }
        const Ch c = At(p);
        if (c == '(') {
          ++depth;
        } else if (c == ')') {
          if (--depth == 0) break;
        }
        ++p;
      }
    }
    if (passed) {
      if (!lenient) throw Overrun{};
      ctx_.report.Damage(kFileIsCorrupted, kAppTitle);
      // Keep the text up to its last ")", which then closes the column list
      // as in every other stored statement.
      p = n_;
      // Searches back no further than the constraint start P; with no ")" there, the text is kept
      // to its end.
      for (int64_t q = n_ - 1; q >= P; --q) {
        if (At(q) == ')') {
          p = q;
          break;
        }
      }
    }
    // The constraint start is handed on so Descriptor can read a PRIMARY KEY list from it.
    AppendTable(Descriptor(head, segments, rootPage, p, P), S, p, create);
    return ParseResult::Stored;
  }

  // ---- tables without rowid ----

  // Skips blanks from p.
  int64_t SkipBlanks(int64_t p) const {
    while (p < n_ && Blank(At(p))) ++p;
    return p;
  }
  // "PRIMARY" blanks "KEY" at p, as words; the position after it, or -1.
  int64_t PrimaryKeyAt(int64_t p) const {
    // "primary" must start a word, be followed by at least one blank, and then by "key" that ends
    // a word; "primarykey" and "primary keys" give -1.
    if (!StartsWith(p, "primary") || (p > 0 && WordChar(At(p - 1)))) return -1;
    const int64_t q = SkipBlanks(p + 7);
    if (q == p + 7 || !StartsWith(q, "key") || WordChar(At(q + 3))) return -1;
    return q + 3;
  }
  // A column constraint PRIMARY KEY within [from, to).
  bool HasPrimaryKey(int64_t from, int64_t to) const {
    for (int64_t i = from; i < to && i < n_; ++i) {
      if (PrimaryKeyAt(i) >= 0) return true;
    }
    return false;
  }
  // True when the table options after the ")" that closes the column list
  // (at close) hold WITHOUT ROWID ("STRICT" may come before or after it).
  bool WithoutRowid(int64_t close) const {
    // Looks at no more than eight options, with commas allowed between them; any word other than
    // "strict" before "without rowid" gives false.
    int64_t q = close + 1;
    for (int guard = 0; guard < 8 && q < n_; ++guard) {
      q = SkipBlanks(q);
      if (At(q) == ',') q = SkipBlanks(q + 1);
      if (StartsWith(q, "without") && !WordChar(At(q + 7))) {
        const int64_t r = SkipBlanks(q + 7);
        return r > q + 7 && StartsWith(r, "rowid") && !WordChar(At(r + 5));
      }
      if (!StartsWith(q, "strict") || WordChar(At(q + 6))) return false;
      q += 6;
    }
    return false;
  }
  // A name as written, without its quotes, for comparing key and column
  // names.
  static std::u16string Unquoted(std::u16string name) {
    // One matching pair of brackets or quotes is removed and the rest upper-cased, so names
    // compare case-insensitively.
    name = TrimBlanks(name);
    if (name.size() >= 2) {
      const char16_t a = name.front();
      const char16_t b = name.back();
      if ((a == u'[' && b == u']') || (a == u'"' && b == u'"') || (a == u'`' && b == u'`') ||
          (a == u'\'' && b == u'\'')) {
        name = name.substr(1, name.size() - 2);
      }
    }
    return AsciiUpper(name);
  }
  // The column names listed by the table constraint PRIMARY KEY (...) that
  // starts in [from, to), as column indexes in key order.
  std::vector<int> TableKey(int64_t from, int64_t to) const {
    std::vector<int> key;
    // Only the first PRIMARY KEY followed by "(" is read. Names not among columns_ are skipped and
    // a column listed twice is kept once.
    for (int64_t i = from; i < to && i < n_; ++i) {
      int64_t p = PrimaryKeyAt(i);
      if (p < 0) continue;
      p = SkipBlanks(p);
      if (At(p) != '(') continue;
      ++p;
      while (p < to && At(p) != ')') {
        p = SkipBlanks(p);
        int64_t e = p;
        const Ch open = At(p);
        const Ch close = open == '[' ? Ch(']') : open;
        if (open == '[' || open == '"' || open == '`' || open == '\'') {
          e = p + 1;
          while (e < to && At(e) != close) ++e;
          if (e < to) ++e;
        } else {
          while (e < to && !Blank(At(e)) && At(e) != ',' && At(e) != ')') ++e;
        }
        const std::u16string name = Unquoted(FromUtf8(Slice(p, e)));
        for (size_t c = 0; c < columns_.size(); ++c) {
          if (Unquoted(columns_[c]) != name) continue;
          bool listed = false;
          for (int k : key) listed = listed || k == static_cast<int>(c);
          if (!listed) key.push_back(static_cast<int>(c));
          break;
        }
        // On to the next "," of the list, past COLLATE and ASC or DESC.
        int depth = 0;
        p = e;
        while (p < to && (depth > 0 || (At(p) != ',' && At(p) != ')'))) {
          if (At(p) == '(') ++depth;
          if (At(p) == ')') --depth;
          ++p;
        }
        if (At(p) == ',') ++p;
      }
      return key;
    }
    return key;
  }

  // The descriptor of the table whose column list closes at close; for a
  // table without rowid without "< P.K >" marks and with its key columns.
  // constraintsFrom: where its table constraints start, -1 when it has none.
  std::u16string Descriptor(const std::u16string& head, const std::u16string& segments,
                            int64_t rootPage, int64_t close, int64_t constraintsFrom) const {
    // Rowid tables get head, the marked segments and "#root". For a table without rowid, with head
    // "t +", columns a and b, root 5 and key (b, a), the result is "t +a~b~#5", the mark, then
    // "1,0)". The table-constraint key wins; else the first PRIMARY KEY column is used.
    const std::u16string root = u"#" + U16Number(static_cast<long long>(rootPage));
    if (!WithoutRowid(close)) return head + segments + root;
    std::vector<int> key;
    if (constraintsFrom >= 0) key = TableKey(constraintsFrom, close);
    if (key.empty() && columnKey_ >= 0) key.push_back(columnKey_);
    std::u16string plain;
    for (const std::u16string& column : columns_) plain += column + u"~";
    std::u16string out = head + plain + root + kWithoutRowidMark;
    for (size_t i = 0; i < key.size(); ++i) {
      if (i > 0) out += u",";
      out += U16Number(static_cast<long long>(key[i]));
    }
    return out + u")";
  }

  ParseResult IndexOrThrow(int64_t S, bool unique) {
    // The name starts past "CREATE UNIQUE INDEX " (20 characters) or "CREATE INDEX " (13). The
    // name ends at the first blank, so a statement without one throws.
    const int64_t nameStart = S + (unique ? 20 : 13);
    int64_t ne = nameStart;
    while (At(ne) != ' ') {
      Bound(ne);
      ++ne;
    }
    if (At(nameStart) == ')') return ParseResult::NothingStored;
    auto& list = pendingIndex_;
    int64_t k = 1;
    int64_t P = nameStart;
    for (;;) {
      Bound(P);
      if (k == 1 && ne > nameStart) {
        if (!unique) {
          const std::u16string name = FromCodePage(Slice(nameStart, ne));
          if constexpr (kWide) {
            ctx_.host.WriteOutputLine(u"Index " + name + u" is found");
          } else if (ctx_.rightMost) {
            ctx_.host.WriteOutputLine(u"INDEX" + name + u" is found");
          } else {
            ctx_.host.WriteOutputLine(u"INDEX " + name + u" is found");
          }
        }
        // Steps three characters past the name's end, which in "i ON t" leaves P on the blank
        // before the table name.
        P = ne + 3;
      }
      auto skipSeparators = [&] {
        while (At(P) == ' ' || At(P) == '(' || At(P) == ',') {
          Bound(P);
          ++P;
        }
      };
      skipSeparators();
      // On the first item the table name is skipped, then the blanks and "(" after it.
      if (k == 1) {
        while (At(P) != ' ' && At(P) != '(') {
          Bound(P);
          ++P;
        }
        skipSeparators();
      }
      while (At(P) != ' ' && At(P) != ',' && At(P) != ')') {
        Bound(P);
        ++P;
      }
      if (At(P) == ' ') ++P;
      // Each column pushes the statement prefix up to it: "CREATE INDEX i ON t (a, b)" keeps
      // "CREATE INDEX i ON t (a" and "CREATE INDEX i ON t (a, b", and all of them reach the model.
      list.push_back(String(Slice(S, P)));
      ++k;
      if (At(P) == ')') return ParseResult::Stored;
    }
  }

  ParseContext& ctx_;
  RecoveredModel& model_;
  View t_;
  // The text's length, signed to match the positions used throughout.
  int64_t n_;
  std::vector<std::u16string> declared_;  // the declared type of each column read
  std::vector<String> pendingIndex_;      // the index's statements, kept when it parses
  std::vector<std::u16string> columns_;   // the column names as written, in order
  int columnKey_ = -1;                    // the first column declared PRIMARY KEY
};

}  // namespace

// Each entry point builds a parser for one call, so no state carries over between statements.
ParseResult ParseTableStatement(ParseContext& ctx, std::string_view text, size_t start,
                                int64_t rootPage) {
  return StatementParser<char>(ctx, text).Table(start, rootPage);
}

ParseResult ParseTableStatement(ParseContext& ctx, std::u16string_view text, size_t start,
                                int64_t rootPage) {
  return StatementParser<char16_t>(ctx, text).Table(start, rootPage);
}

ParseResult ParseIndexStatement(ParseContext& ctx, std::string_view text, size_t start,
                                bool unique) {
  return StatementParser<char>(ctx, text).Index(start, unique);
}

ParseResult ParseIndexStatement(ParseContext& ctx, std::u16string_view text, size_t start,
                                bool unique) {
  return StatementParser<char16_t>(ctx, text).Index(start, unique);
}

}  // namespace korvel
