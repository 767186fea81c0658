/*
 * Turns a Value into JSON text in one output string. write() reserves an estimated size, then a
 * Writer walks the value recursively, passing the depth down for indentation; a false result from
 * any step ends the whole walk. Strings and keys go through appendQuoted, which also works without
 * a Writer. A Table is written straight from its cells, with no Object built for its rows.
 */
#include <algorithm>
#include <cmath>

#include "json/json_io.h"
#include "json/table.h"
#include "platform/text.h"

namespace velk::json {

namespace {

// Holds references to the output and the options, so both must outlive it.
class Writer {
 public:
  Writer(std::string& out, const WriteOptions& o) : out_(out), o_(o) {}

  bool value(const Value& v, int depth) {
    switch (v.kind()) {
      case Value::Kind::Null: out_ += "null"; return true;
      case Value::Kind::Boolean: out_ += v.asBool() ? "true" : "false"; return true;
      case Value::Kind::Integer: out_ += std::to_string(v.asInteger()); return true;
      case Value::Kind::Real: return real(v.asReal());
      case Value::Kind::String: appendQuoted(out_, v.asString(), o_.escapeSlashes); return true;
      case Value::Kind::Array: return array(v.asArray(), depth);
      case Value::Kind::Object: return object(v.asObject(), depth);
      case Value::Kind::Table: return table(*v.asTable(), depth);
    }
    return false;
  }

 private:
  bool real(double d) {
    // JSON has no form for NaN or infinity. The false passes up through every enclosing container,
    // and write() then returns nothing.
    if (!std::isfinite(d)) return false;
    out_ += platform::formatNumber(d);
    return true;
  }

  void newline(int depth) {
    if (!o_.pretty) return;
    out_ += '\n';
    out_.append(static_cast<size_t>(depth) * 2, ' ');
  }

  void key(std::string_view k) {
    appendQuoted(out_, k, o_.escapeSlashes);
    out_ += o_.pretty ? " : " : ":";
  }

  // An empty array stays "[]" even in pretty mode, without line breaks. Otherwise elements go one
  // level deeper and the closing bracket returns to the array's own depth.
  bool array(const Array& a, int depth) {
    if (a.empty()) {
      out_ += "[]";
      return true;
    }
    out_ += '[';
    for (size_t i = 0; i < a.size(); ++i) {
      if (i) out_ += ',';
      newline(depth + 1);
      if (!value(a[i], depth + 1)) return false;
    }
    newline(depth);
    out_ += ']';
    return true;
  }

  bool object(const Object& o, int depth) {
    if (o.empty()) {
      out_ += "{}";
      return true;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [k, v] : o) {  // std::map: already in byte order
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      key(k);
      if (!value(v, depth + 1)) return false;
    }
    newline(depth);
    out_ += '}';
    return true;
  }

  bool cell(const Cell& c) {
    switch (c.type) {
      case CellType::Null: out_ += "null"; return true;
      case CellType::Integer: out_ += std::to_string(c.integer); return true;
      case CellType::Real: return real(c.real);
      case CellType::Text: appendQuoted(out_, c.text, o_.escapeSlashes); return true;
    }
    return false;
  }

  // Rows are indented at depth + 1 and their members at depth + 2, just as an array of objects
  // would be.
  bool table(const Table& t, int depth) {
    const size_t rows = t.rowCount();
    if (rows == 0) {
      out_ += "[]";
      return true;
    }
    // Column order by name; of two columns with one name the later wins.
    std::vector<size_t> order;
    // Columns a, b, a leave indexes 1 and 2 here, which the sort by name turns into 2, 1. This
    // agrees with rowObject(), where a later column overwrites an earlier one of the same name.
    for (size_t c = 0; c < t.columnCount(); ++c) {
      bool later = false;
      for (size_t d = c + 1; d < t.columnCount(); ++d) later |= t.columns()[d] == t.columns()[c];
      if (!later) order.push_back(c);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return t.columns()[a] < t.columns()[b]; });
    // Each key's text is the same in every row: write it once.
    std::vector<std::string> keys;
    for (size_t c : order) {
      std::string k;
      appendQuoted(k, t.columns()[c], o_.escapeSlashes);
      k += o_.pretty ? " : " : ":";
      keys.push_back(std::move(k));
    }
    out_ += '[';
    for (size_t r = 0; r < rows; ++r) {
      if (r) out_ += ',';
      newline(depth + 1);
      // A table without columns still counts its rows, and each comes out as an empty object.
      if (order.empty()) {
        out_ += "{}";
        continue;
      }
      out_ += '{';
      for (size_t i = 0; i < order.size(); ++i) {
        if (i) out_ += ',';
        newline(depth + 2);
        out_ += keys[i];
        if (!cell(t.cell(r, order[i]))) return false;
      }
      newline(depth + 1);
      out_ += '}';
    }
    newline(depth);
    out_ += ']';
    return true;
  }

  std::string& out_;
  const WriteOptions& o_;
};

}  // namespace

// Copies runs of plain characters in one go and breaks a run only where an escape is needed.
void appendQuoted(std::string& out, std::string_view text, bool escapeSlashes) {
  // Declared out here because text may become a view of it and is read until the end.
  std::string fixed;
  if (!platform::isValidUtf8(text)) {
    fixed = platform::sanitizeUtf8(text);
    text = fixed;
  }
  out += '"';
  size_t plainFrom = 0;
  auto flush = [&](size_t upTo) { out.append(text.substr(plainFrom, upTo - plainFrom)); };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* esc = nullptr;
    char buf[8];
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\t': esc = "\\t"; break;
      case '\b': esc = "\\b"; break;
      case '\f': esc = "\\f"; break;
      case '/':
        if (escapeSlashes) esc = "\\/";
        break;
      default:
        if (c < 0x20) {
          static const char hex[] = "0123456789abcdef";
          buf[0] = '\\'; buf[1] = 'u'; buf[2] = '0'; buf[3] = '0';
          buf[4] = hex[c >> 4]; buf[5] = hex[c & 15]; buf[6] = '\0';
          esc = buf;
        }
    }
    if (esc) {
      flush(i);
      out += esc;
      plainFrom = i + 1;
    }
  }
  // Writes the run after the last escape, or the whole text when nothing was escaped.
  flush(text.size());
  out += '"';
}

namespace {

// An upper estimate of the text of a large value, so that the output is
// allocated once: growing a string of hundreds of megabytes by doubling
// copies it again and again and, for a moment, holds two copies. Capacity
// that is never written costs no memory. Small values are left to grow.
size_t estimateSize(const Value& v, const WriteOptions& o, int depth) {
  switch (v.kind()) {
    // A quarter extra allows for escapes, and 2 for the quotes: 100 bytes count as 127.
    case Value::Kind::String: return v.asString().size() + v.asString().size() / 4 + 2;
    case Value::Kind::Array: {
      size_t n = 2;
      for (const Value& e : v.asArray()) n += estimateSize(e, o, depth + 1) + 2 + (o.pretty ? depth * 2 + 3 : 0);
      return n;
    }
    case Value::Kind::Object: {
      size_t n = 2;
      for (const auto& [k, e] : v.asObject()) {
        n += k.size() + 6 + estimateSize(e, o, depth + 1) + (o.pretty ? depth * 2 + 3 : 0);
      }
      return n;
    }
    case Value::Kind::Table: {
      const Table& t = *v.asTable();
      size_t row = 4 + (o.pretty ? depth * 2 + 6 : 0);
      for (const std::string& c : t.columns()) row += c.size() + 7 + 26 + (o.pretty ? depth * 2 + 6 : 0);
      // Text is counted at its stored size (numbers are counted at their
      // widest above); one escape in eight characters is allowed for.
      const size_t text = t.textBytes();
      // Written compactly, two rows of one column "id" give row = 4 + 2 + 7 + 26 = 39. With one
      // text block of 65536 bytes the total is 2 + 78 + 65536 + 8192 = 73808.
      return 2 + t.rowCount() * row + text + text / 8;
    }
    default: return 26;
  }
}

}  // namespace

std::optional<std::string> write(const Value& value, const WriteOptions& options) {
  std::string out;
  // The estimate affects allocation alone: if it falls short, the string grows as usual.
  out.reserve(estimateSize(value, options, 0));
  Writer w(out, options);
  if (!w.value(value, 0)) return std::nullopt;
  return out;
}

}  // namespace velk::json
