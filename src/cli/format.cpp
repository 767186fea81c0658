/*
 * Turns a tool's JSON answer into the text the command line prints: the JSON itself, aligned
 * tables or CSV. render passes plain JSON through unparsed; otherwise it parses the answer, has it
 * split into single fields and lists of rows, picks a list if one is named, and hands the parts to
 * the renderer of the format. Table and CSV both ask Units what a number measures, but tables word
 * it for people ("1 min 30 s") while CSV keeps bare numbers. Anything worth telling that is not
 * part of the answer goes into the notes.
 */
#include "cli/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/cli.h"
#include "cli/sections.h"
#include "json/json_io.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace velk::cli {

namespace {

// Used in tables only, where a member that is absent leaves a blank cell instead, so the two can
// be told apart.
const char* const kNull = "\u2014";  // an em dash: the value is null

// ---- What a number means, from its member name ----------------------------

std::vector<std::string_view> words(std::string_view name) {
  // Only the part after the last dot counts, so "usage.total_seconds" gives "total" and "seconds".
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
  std::vector<std::string_view> out;
  size_t start = 0;
  // The loop runs one step past the end so that the last word is closed like the others. Empty
  // pieces from leading or doubled underscores are dropped.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '_') {
      if (i > start) out.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Compares whole words, so "percentile_rank" does not count as a percentage.
bool hasWord(std::string_view name, std::string_view word) {
  const auto w = words(name);
  return std::find(w.begin(), w.end(), word) != w.end();
}

// What the numbers of an answer measure: the units its tool's catalog entry
// states. Only an answer whose tool states none (free-form SQL, or no tool
// at all) is read by its member names: "seconds" and "percent" or "pct" as
// words of the name.
class Units {
 public:
  // A tool that states no units is stored as null, so that one test in of covers both "no tool"
  // and "no units".
  explicit Units(const tools::ToolSpec* tool) : tool_(tool && !tool->units.empty() ? tool : nullptr) {}

  std::optional<tools::Unit> of(std::string_view name) const {
    // Once a tool states units, its word is final: a member it does not list has no unit, even if
    // the name contains "seconds".
    if (tool_) return tool_->unitOf(name);
    if (hasWord(name, "seconds")) return tools::Unit::Seconds;
    if (hasWord(name, "percent") || hasWord(name, "pct")) return tools::Unit::Percent;
    return std::nullopt;
  }

 private:
  // Not owned; the catalog entry has to outlive this object.
  const tools::ToolSpec* tool_;
};

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Up to two decimals, trailing zeros dropped: 58.608 -> "58.61", 2.5 -> "2.5".
std::string shortReal(double v) {
  // Very large and non-finite values go to formatNumber, which leaves fixed at most 15 digits
  // before the point, well within its buffer.
  if (!std::isfinite(v) || std::fabs(v) >= 1e15) return platform::formatNumber(v);
  std::string s = fixed(v, 2);
  // Zeros are stripped only after a decimal point; without this test a text like "100" would
  // shrink to "1".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A tiny negative such as -0.001 prints as "-0.00" and is stripped to "-0", which would look odd
  // in a table.
  return s == "-0" ? "0" : s;
}

// Call it for numbers only. Integers beyond 2^53 may lose their last digits here, so plain
// integers are printed with to_string and not by way of this.
double asDouble(const json::Value& v) {
  return v.isInteger() ? static_cast<double>(v.asInteger()) : v.asReal();
}

bool isNumber(const json::Value& v) { return v.isInteger() || v.isReal(); }

// Control characters would break a table's lines; they show as blanks.
std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: the bytes of a UTF-8 character would be negative
    // there, pass the "< 0x20" test and be blanked.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

std::string compactJson(const json::Value& v) {
  return json::write(v, json::WriteOptions{.pretty = false, .escapeSlashes = false}).value_or("");
}

// ---- Table -----------------------------------------------------------------

std::string scalarText(const json::Value& v, std::string_view name, const Units& units) {
  switch (v.kind()) {
    case json::Value::Kind::Null: return kNull;
    case json::Value::Kind::Boolean: return v.asBool() ? "true" : "false";
    case json::Value::Kind::Integer:
    case json::Value::Kind::Real:
      // Integers and reals share this branch, because a duration or percentage can arrive as
      // either. A percentage is not scaled: 12.34 reads "12.3%" and 0.5 reads "0.5%".
      if (const auto unit = units.of(name); unit == tools::Unit::Seconds) {
        return formatDuration(asDouble(v));
      } else if (unit == tools::Unit::Percent) {
        return std::isfinite(asDouble(v)) ? fixed(asDouble(v), 1) + "%" : shortReal(asDouble(v));
      }
      return v.isInteger() ? std::to_string(v.asInteger()) : shortReal(v.asReal());
    case json::Value::Kind::String: return printable(v.asString());
    default: return printable(compactJson(v));
  }
}

// A cell: arrays of objects are shown as their own tables below, so the cell
// only counts their rows; other arrays list their values.
std::string cellText(const json::Value* v, std::string_view column, const Units& units) {
  // A null pointer means the row has no such member, unlike a JSON null, which scalarText shows as
  // a dash.
  if (!v) return "";
  if (!v->isArray()) return scalarText(*v, column, units);
  const json::Array& items = v->asArray();
  // A single object is enough to make the cell a count, and the count then covers all elements,
  // whatever their kind.
  if (std::any_of(items.begin(), items.end(), [](const json::Value& e) { return e.isObject(); })) {
    return std::to_string(items.size()) + (items.size() == 1 ? " row" : " rows");
  }
  std::string joined;
  for (const json::Value& e : items) {
    if (!joined.empty()) joined += ", ";
    // The column's name goes along with each element, so [60, 90] in a column of seconds reads "1
    // min 0 s, 1 min 30 s".
    joined += e.isArray() ? printable(compactJson(e)) : scalarText(e, column, units);
  }
  return joined;
}

// A non-empty list of plain values: one field line, not a table.
bool isScalarList(const RowList& list) {
  // An empty list is turned away so that appendTable reports it as "none" and it does not end up
  // as a field with no text.
  if (list.ofObjects || list.rows.empty()) return false;
  const json::Array& items = list.source->asArray();
  return std::none_of(items.begin(), items.end(), [](const json::Value& e) { return e.isArray() || e.isObject(); });
}

void appendPadded(std::string& out, const std::string& text, size_t width, bool right) {
  // Width is measured in terminal cells, not bytes, or accented and wide characters would push the
  // columns out of line. Text wider than the column is added whole; cutting is the caller's job.
  const size_t w = platform::displayWidth(text);
  const size_t pad = width > w ? width - w : 0;
  if (right) out.append(pad, ' ');
  out += text;
  if (!right) out.append(pad, ' ');
}

// Padding in a left-aligned last column would otherwise leave blanks at the end of the line.
void trimRight(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

void appendFields(std::string& out, const std::vector<std::pair<std::string, std::string>>& fields,
                  size_t columns) {
  // The added 1 is for the colon: with the names "id" and "total" the width is 6, and "id:" gets
  // three blanks of padding before the two that separate it from its value.
  size_t nameWidth = 0;
  for (const auto& [name, text] : fields) nameWidth = std::max(nameWidth, platform::displayWidth(name) + 1);
  for (const auto& [name, text] : fields) {
    std::string line;
    appendPadded(line, name + ":", nameWidth, false);
    line += "  " + text;
    trimRight(line);
    out += platform::cutToWidth(line, columns) + "\n";
  }
}

// How much a column is worth keeping whole when a table must be cut to fit:
// identifiers and hashes are rarely read, timestamps and names are what a
// row is about.
int keepRank(std::string_view column) {
  const auto has = [&](std::string_view part) { return column.find(part) != std::string_view::npos; };
  // The low rank is tested first and wins when both match: "app_id" and "device_name" rank 0
  // despite "app" and "name". Asking for "_id" keeps words that merely end in "id", such as
  // "grid", out of it.
  const bool endsWithId = column == "id" || (column.size() > 3 && column.substr(column.size() - 3) == "_id");
  if (endsWithId || has("hash") || has("device") || has("uuid")) return 0;
  if (has("time") || has("day") || has("date") || has("name") || has("app") || has("category") || has("seen") ||
      has("session")) {
    return 2;
  }
  return 1;
}

// Narrows text columns until the table fits: the least useful first
// (keepRank), the widest of those first; numbers are never cut. A column
// keeps at least a few characters even if the table then stays too wide.
void fitWidths(std::vector<size_t>& widths, const std::vector<bool>& numeric, const std::vector<std::string>& names,
               size_t columns) {
  // Zero columns means no limit. The test for an empty list also protects the next line, where
  // size() - 1 would wrap around.
  if (columns == 0 || widths.empty()) return;
  const size_t gaps = 2 * (widths.size() - 1);
  size_t total = gaps;
  for (size_t w : widths) total += w;
  constexpr size_t kMinimum = 6;
  // A higher rank is touched only after every text column of the lower ranks is down to the
  // minimum and the table is still too wide.
  for (int rank = 0; rank <= 2 && total > columns; ++rank) {
    while (total > columns) {
      size_t widest = widths.size();
      for (size_t i = 0; i < widths.size(); ++i) {
        if (numeric[i] || keepRank(names[i]) != rank || widths[i] <= kMinimum) continue;
        // Taking one character at a time from the widest evens columns out: widths 20 and 12 that
        // must lose 10 become 12 and 12, then 11 and 11. On a tie the first column gives way.
        if (widest == widths.size() || widths[i] > widths[widest]) widest = i;
      }
      // The index is still the past-the-end marker, so no column of this rank can shrink further.
      if (widest == widths.size()) break;
      --widths[widest];
      --total;
    }
  }
}

void appendTable(std::string& out, const RowList& list, size_t columns, const Units& units) {
  const size_t n = list.columns.size();
  out += list.name;
  if (list.rows.empty()) {
    out += ": none\n";
    return;
  }
  out += " (" + std::to_string(list.rows.size()) + (list.rows.size() == 1 ? " row)\n" : " rows)\n");

  std::vector<std::vector<std::string>> cells;
  cells.reserve(list.rows.size());
  std::vector<size_t> widths(n);
  // A column counts as numeric until a value says otherwise. Nulls and missing members do not, so
  // a column with nothing else stays right-aligned and is never cut.
  std::vector<bool> numeric(n, true);
  for (size_t c = 0; c < n; ++c) widths[c] = platform::displayWidth(list.columns[c]);
  for (const auto& row : list.rows) {
    std::vector<std::string> texts(n);
    for (size_t c = 0; c < n; ++c) {
      texts[c] = cellText(row[c], list.columns[c], units);
      widths[c] = std::max(widths[c], platform::displayWidth(texts[c]));
      // The JSON value decides, not the text, so durations such as "1 min 30 s" are still aligned
      // and protected as numbers.
      if (row[c] && !row[c]->isNull() && !isNumber(*row[c])) numeric[c] = false;
    }
    cells.push_back(std::move(texts));
  }
  fitWidths(widths, numeric, list.columns, columns);

  // Headings, rules and rows all pass through here after fitWidths, which is what keeps them
  // aligned. The cut has to come before the padding, as appendPadded does not shorten.
  auto appendRow = [&](const std::vector<std::string>& texts) {
    std::string line;
    for (size_t c = 0; c < n; ++c) {
      if (c) line += "  ";
      appendPadded(line, platform::cutToWidth(texts[c], widths[c]), widths[c], numeric[c]);
    }
    trimRight(line);
    out += line + "\n";
  };
  appendRow(list.columns);
  std::vector<std::string> rules(n);
  for (size_t c = 0; c < n; ++c) rules[c] = std::string(widths[c], '-');
  appendRow(rules);
  for (const auto& texts : cells) appendRow(texts);
}

std::string renderTable(const Sections& sections, const RowList* only, size_t columns, const Units& units) {
  std::string out;
  // A list chosen by name is printed alone, without the answer's fields or its other lists.
  if (only) {
    appendTable(out, *only, columns, units);
    return out;
  }
  std::vector<std::pair<std::string, std::string>> fields;
  for (const Field& f : sections.fields) fields.emplace_back(f.name, scalarText(*f.value, f.name, units));
  for (const RowList& list : sections.lists) {
    if (isScalarList(list)) fields.emplace_back(list.name, cellText(list.source, list.name, units));
  }
  // Fields and lists of plain values were collected separately; sorting merges them by name. The
  // sort is stable, so a field stays ahead of a list of the same name.
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  appendFields(out, fields, columns);
  for (const RowList& list : sections.lists) {
    if (isScalarList(list)) continue;
    if (!out.empty()) out += "\n";
    appendTable(out, list, columns, units);
  }
  return out;
}

// ---- CSV (RFC 4180) -------------------------------------------------------

// A duration to the microsecond (fifteen significant digits for the very
// large): a sum of seconds loses the last-bit noise of its additions
// (54036.719000000005 reads 54036.719), far below anything the tracker
// measures. Other numbers, and JSON, keep the exact value.
std::string csvReal(double v, std::string_view column, const Units& units) {
  if (!std::isfinite(v) || units.of(column) != tools::Unit::Seconds) return platform::formatNumber(v);
  char buf[64];
  // Below 1e9 there are at most nine digits before the point, and six decimals bring that to
  // fifteen, about what a double holds reliably. Above it, %.15g keeps the same limit by giving up
  // decimals.
  if (std::fabs(v) < 1e9) {
    std::snprintf(buf, sizeof buf, "%.6f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.15g", v);
  }
  std::string s = buf;
  // %.15g may write an exponent, and stripping its zeros would change the value: "1.5e+20" would
  // become "1.5e+2".
  if (s.find('.') != std::string::npos && s.find('e') == std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s == "-0" ? "0" : s;
}

std::string csvCell(const json::Value* v, std::string_view column, const Units& units) {
  // A missing member and a null both become an empty field, with no dash as in tables, so that
  // programs need not know a special mark.
  if (!v || v->isNull()) return "";
  switch (v->kind()) {
    case json::Value::Kind::Boolean: return v->asBool() ? "true" : "false";
    case json::Value::Kind::Integer: return std::to_string(v->asInteger());
    case json::Value::Kind::Real: return csvReal(v->asReal(), column, units);
    // Strings keep their control characters here; appendCsvField quotes those with line breaks.
    case json::Value::Kind::String: return v->asString();
    default: return compactJson(*v);
  }
}

void appendCsvField(std::string& line, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    line += text;
    return;
  }
  // The field is wrapped in quotes and each quote inside is doubled: say "hi" becomes "say
  // ""hi""".
  line += '"';
  for (char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void appendCsvRecord(std::string& out, const std::vector<std::string>& texts) {
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    appendCsvField(out, texts[i]);
  }
  out += "\r\n";
}

std::string renderCsv(const RowList& list, const Units& units) {
  std::string out;
  if (list.columns.empty()) return out;
  appendCsvRecord(out, list.columns);
  for (const auto& row : list.rows) {
    std::vector<std::string> texts;
    texts.reserve(row.size());
    // Cells and columns are matched by position, so a row must not have more cells than the list
    // has columns.
    for (size_t c = 0; c < row.size(); ++c) texts.push_back(csvCell(row[c], list.columns[c], units));
    appendCsvRecord(out, texts);
  }
  return out;
}

// An answer without lists: its fields as one record.
std::string renderCsvFields(const Sections& sections, const Units& units) {
  std::vector<std::string> names, texts;
  for (const Field& f : sections.fields) {
    names.push_back(f.name);
    texts.push_back(csvCell(f.value, f.name, units));
  }
  std::string out;
  if (names.empty()) return out;
  appendCsvRecord(out, names);
  appendCsvRecord(out, texts);
  return out;
}

std::string listNames(const Sections& sections) {
  std::string names;
  for (const RowList& list : sections.lists) {
    if (!names.empty()) names += ", ";
    names += list.name;
  }
  return names;
}

// The list CSV shows when none is named: the first top-level list of rows
// (an empty list counts, so that the choice does not depend on the data),
// else the first list.
const RowList* defaultList(const Sections& sections) {
  // The result points into sections, which has to outlive it. The fallback may be a nested list or
  // one of plain values.
  for (const RowList& list : sections.lists) {
    if (!list.nested && (list.ofObjects || list.rows.empty())) return &list;
  }
  return sections.lists.empty() ? nullptr : &sections.lists.front();
}

}  // namespace

std::optional<Format> parseFormat(std::string_view word) {
  const std::string w = platform::toLower(word);
  if (w == "json") return Format::Json;
  if (w == "table") return Format::Table;
  if (w == "csv") return Format::Csv;
  return std::nullopt;
}

std::string formatDuration(double seconds) {
  if (!std::isfinite(seconds) || std::fabs(seconds) >= 1e15) return platform::formatNumber(seconds) + " s";
  // The sign appears only if the rounded value is not zero: -0.5 rounds away from zero to "-1 s",
  // while -0.4 reads "0 s".
  const std::string sign = seconds <= -0.5 ? "-" : "";
  const double s = std::fabs(seconds);
  // Rounding comes before the choice of unit, so 59.7 reads "1 min 0 s" and not "60 s".
  const long long whole = std::llround(s);
  if (whole < 60) return sign + std::to_string(whole) + " s";
  if (whole < 3600) return sign + std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
  // Rounds from the exact seconds, not from whole, to avoid rounding twice: 5429.6 s is 90.49
  // minutes and reads "1 h 30 min", but going by 5430 would give 90.5 and 31.
  const long long minutes = std::llround(s / 60);
  return sign + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

Rendered render(std::string_view jsonText, const Presentation& presentation, const std::string& rootName,
                const tools::ToolSpec* tool) {
  Rendered rendered;
  // Without a named list the tool's text is passed on as it is, so its layout and number spelling
  // survive; only a missing final newline is added.
  if (presentation.format == Format::Json && !presentation.table) {
    rendered.text = std::string(jsonText);
    if (rendered.text.empty() || rendered.text.back() != '\n') rendered.text += '\n';
    return rendered;
  }
  json::ParseResult parsed = json::parse(jsonText);
  if (!parsed.value) {
    // Not expected from a tool; show what it said rather than nothing.
    rendered.text = std::string(jsonText) + "\n";
    rendered.notes.push_back("the answer is not JSON, so it is shown as it came");
    return rendered;
  }
  const Sections sections = splitAnswer(*parsed.value, rootName);
  const RowList* chosen = nullptr;
  if (presentation.table) {
    chosen = findList(sections, *presentation.table);
    if (!chosen) {
      const std::string names = listNames(sections);
      throw CLIError("The answer has no list named " + *presentation.table +
                     (names.empty() ? std::string(" (it has no lists)") : "; its lists: " + names));
    }
  }
  switch (presentation.format) {
    case Format::Json:
      // chosen cannot be null here: JSON without a named list returned early, and an unknown name
      // has thrown.
      rendered.text = json::write(*chosen->source, json::WriteOptions{.pretty = true, .escapeSlashes = true})
                          .value_or("[]") + "\n";
      break;
    case Format::Table:
      rendered.text = renderTable(sections, chosen, presentation.columns, Units(tool));
      break;
    case Format::Csv:
      if (!chosen) {
        // CSV can hold only one table, so a list is picked when none was named, and the note says
        // which if there were others. The answer's single fields are printed only when it has no
        // list at all.
        chosen = defaultList(sections);
        if (chosen && sections.lists.size() > 1) {
          rendered.notes.push_back("the answer holds several lists (" + listNames(sections) + "); this is " +
                                   chosen->name + "; choose another with --table NAME");
        }
      }
      if (!chosen) {
        rendered.text = renderCsvFields(sections, Units(tool));
      } else {
        rendered.text = renderCsv(*chosen, Units(tool));
        // Without columns renderCsv returns no text, not even a heading line, so the note explains
        // the empty output.
        if (chosen->columns.empty()) rendered.notes.push_back("the list " + chosen->name + " is empty");
      }
      break;
  }
  return rendered;
}

}  // namespace velk::cli
