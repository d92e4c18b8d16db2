// Indented JSON output with proper string escaping.
#include "text/json_writer.h"

#include <cassert>
#include <cstdio>

namespace telvora {

// Bytes at or above 0x80 pass through untouched, so multi-byte UTF-8 sequences stay whole; only
// the quote, the backslash and C0 controls are rewritten. The reserve covers the input with no
// escapes plus the two quotes.
std::string JsonQuote(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

void JsonWriter::Indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

// A value that follows Key gets nothing here, because Key already wrote its comma and indent
// before the key. At top level nothing precedes a value. Otherwise a comma goes before every
// element but the first, then a space on a one-line level or a newline indented two spaces per
// open level. Two keys at depth one give {, newline, "a": 1, comma, newline, "b": 2, newline, }.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) {
    return;
  }
  Level& level = levels_.back();
  if (!level.empty) {
    out_.push_back(',');
  }
  if (level.oneLine) {
    if (!level.empty) {
      out_.push_back(' ');
    }
  } else {
    Indent(levels_.size());
  }
  level.empty = false;
}

void JsonWriter::BeginObject(bool oneLine) {
  BeforeValue();
  out_.push_back('{');
  // A one-line container keeps everything inside it on its line.
  const bool inherited = !levels_.empty() && levels_.back().oneLine;
  // A new level starts with empty set, so its first child is written without a comma.
  levels_.push_back({oneLine || inherited, true});
}

void JsonWriter::BeginArray(bool oneLine) {
  BeforeValue();
  out_.push_back('[');
  const bool inherited = !levels_.empty() && levels_.back().oneLine;
  levels_.push_back({oneLine || inherited, true});
}

void JsonWriter::Close(char bracket) {
  assert(!levels_.empty());
  const Level level = levels_.back();
  levels_.pop_back();
  // An empty container closes as {} or [] right after its opening bracket. Otherwise the bracket
  // goes on a line of its own, indented one level less than its contents, since its level has
  // already been popped.
  if (!level.oneLine && !level.empty) {
    Indent(levels_.size());
  }
  out_.push_back(bracket);
}

void JsonWriter::EndObject() {
  Close('}');
}
void JsonWriter::EndArray() {
  Close(']');
}

void JsonWriter::Key(std::string_view utf8) {
  BeforeValue();
  out_ += JsonQuote(utf8);
  out_ += ": ";
  afterKey_ = true;
}

void JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  out_ += JsonQuote(utf8);
}

void JsonWriter::Number(std::int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

// out_ is cleared after the move because a moved-from string has no guaranteed contents; clearing
// the levels and afterKey_ lets the writer start a new document.
std::string JsonWriter::Take() {
  std::string result = std::move(out_);
  out_.clear();
  levels_.clear();
  afterKey_ = false;
  return result;
}

}  // namespace telvora
