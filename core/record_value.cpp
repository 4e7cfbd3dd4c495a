/*
 * Converts record values between the bytes the damaged file held and UTF-16 characters, and builds
 * the text the record list shows. TextCharacters decodes a text by its form; TextAsUtf8 and the
 * text branch of AppendDisplayText both rely on it, and DisplayText is AppendDisplayText into a
 * fresh string.
 */
#include "core/record_value.h"

#include <algorithm>
#include <cstdio>

#include "core/text_codec.h"

namespace korvel {

// The characters are stored as UTF-8 bytes, so the value's form is always Utf8.
RecordValue RecordValue::Text(std::u16string_view characters) {
  return Text(Utf16ToUtf8(characters), TextForm::Utf8);
}

std::u16string TextCharacters(const RecordValue& value) {
  switch (value.form) {
    case TextForm::Utf16le:
      return Utf16LeBytesToString(value.text);
    case TextForm::Utf16be:
      return Utf16BeBytesToString(value.text);
    case TextForm::Utf8:
      break;
  }
  // Utf8 form: DecodeDatabaseText8 applies that form's rule, which covers bytes that are not valid
  // UTF-8.
  return DecodeDatabaseText8(value.text);
}

std::string_view TextAsUtf8(const RecordValue& value, std::string& scratch) {
  // Valid UTF-8 comes back without a copy, as a view into value.text, so it lives only as long as
  // value. Anything else is converted into scratch and lives until scratch changes.
  if (value.form == TextForm::Utf8 && IsValidUtf8(value.text)) return value.text;
  scratch = Utf16ToUtf8(TextCharacters(value));
  return scratch;
}

void AppendDisplayText(const RecordValue& value, std::u16string& out) {
  switch (value.kind) {
    case RecordValue::Kind::Null:
      out += u"NULL";
      return;
    case RecordValue::Kind::Integer: {
      char buffer[32];
      const int n =
          std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value.integer));
      for (int i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(buffer[i]));
      return;
    }
    case RecordValue::Kind::Real: {
      char buffer[512];
      const int n = std::snprintf(buffer, sizeof buffer, "%lf", value.real);
      // snprintf returns the length it would have written, not what fit. The clamp keeps the loop
      // inside the buffer: an n of 600 copies only 511 characters.
      const int len = std::min<int>(n, static_cast<int>(sizeof buffer) - 1);
      for (int i = 0; i < len; ++i) out.push_back(static_cast<char16_t>(buffer[i]));
      return;
    }
    case RecordValue::Kind::Text:
      // Non-ASCII or UTF-16 text goes through TextCharacters instead. Both paths double each
      // single quote.
      if (value.form == TextForm::Utf8 &&
          std::all_of(value.text.begin(), value.text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // Plain ASCII, the usual case, is widened as it stands.
        out.reserve(out.size() + value.text.size());
        for (char c : value.text) {
          out.push_back(static_cast<char16_t>(c));
          if (c == '\'') out.push_back(u'\'');
        }
        return;
      }
      for (char16_t c : TextCharacters(value)) {
        out.push_back(c);
        if (c == u'\'') out.push_back(u'\'');
      }
      return;
    case RecordValue::Kind::Blob:
      out += u"< Blob Data >";
      return;
  }
}

std::u16string DisplayText(const RecordValue& value) {
  std::u16string out;
  AppendDisplayText(value, out);
  return out;
}

}  // namespace korvel
