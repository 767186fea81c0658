/*
 * Keeps a query result as one flat vector of slots, with a cell at row * width + column, and its
 * text in blocks that live as long as the table. Appends add slots at the end, setters overwrite
 * them in place, and reads turn a slot into a Cell. Sorting, widening and truncating move or drop
 * slots but leave the text where it is, so the pointers in the remaining slots stay good. Callers
 * must keep row and column indexes in range.
 */
#include "json/table.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/text.h"

namespace velk::json {

namespace {
constexpr size_t kBlockSize = 64 * 1024;
}

// Text is copied into the Value, which may therefore outlive the table.
Value Cell::toValue() const {
  switch (type) {
    case CellType::Integer: return Value(integer);
    case CellType::Real: return Value(real);
    case CellType::Text: return Value(std::string(text));
    case CellType::Null: break;
  }
  return Value();
}

Table::Table(std::vector<std::string> columns) : columns_(std::move(columns)) {}

// Of two columns with one name this finds the first, whereas rowObject() keeps the last.
size_t Table::columnIndex(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i] == name) return i;
  }
  return npos;
}

Cell Table::view(const Slot& s) const {
  Cell c;
  c.type = s.type;
  switch (s.type) {
    case CellType::Integer: c.integer = s.integer; break;
    case CellType::Real: c.real = s.real; break;
    case CellType::Text: c.text = std::string_view(s.text, s.length); break;
    case CellType::Null: break;
  }
  return c;
}

Cell Table::cell(size_t row, size_t column) const {
  return view(slots_[row * columns_.size() + column]);
}

Cell Table::cell(size_t row, std::string_view column) const {
  size_t c = columnIndex(column);
  if (c == npos) return Cell{};
  return cell(row, c);
}

// Copies text into the arena and returns its address, which stays fixed because growing blocks_
// moves the owning pointers, not the characters. No terminator is added, so the slot must keep the
// length.
const char* Table::store(std::string_view text) {
  if (text.empty()) return "";
  // Long texts get a block of their own so that short ones keep packing.
  if (text.size() > kBlockSize / 4) {
    auto block = std::make_unique<char[]>(text.size());
    arenaBytes_ += text.size();
    std::memcpy(block.get(), text.data(), text.size());
    const char* p = block.get();
    // Keep the current (partly used) block last so filling can go on in it.
    blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(block));
    return p;
  }
  // blockSize_ is 0 until a shared block exists, so a long text stored first is not taken for a
  // block to fill. With 65000 bytes used, a text of 1000 does not fit in 65536 and starts a new
  // block.
  if (blocks_.empty() || blockUsed_ + text.size() > blockSize_) {
    blocks_.push_back(std::make_unique<char[]>(kBlockSize));
    arenaBytes_ += kBlockSize;
    blockUsed_ = 0;
    blockSize_ = kBlockSize;
  }
  char* p = blocks_.back().get() + blockUsed_;
  std::memcpy(p, text.data(), text.size());
  blockUsed_ += text.size();
  return p;
}

void Table::appendNull() {
  Slot s;
  s.integer = 0;
  s.length = 0;
  s.type = CellType::Null;
  slots_.push_back(s);
}

void Table::appendInteger(int64_t v) {
  Slot s;
  s.integer = v;
  s.length = 0;
  s.type = CellType::Integer;
  slots_.push_back(s);
}

void Table::appendReal(double v) {
  Slot s;
  s.real = v;
  s.length = 0;
  s.type = CellType::Real;
  slots_.push_back(s);
}

void Table::appendText(std::string_view text) {
  Slot s;
  if (platform::isValidUtf8(text)) {
    s.text = store(text);
    s.length = static_cast<uint32_t>(text.size());
  } else {
    std::string fixed = platform::sanitizeUtf8(text);
    s.text = store(fixed);
    s.length = static_cast<uint32_t>(fixed.size());
  }
  s.type = CellType::Text;
  slots_.push_back(s);
}

// Cells beyond the column count are ignored, booleans become 1 or 0, and arrays, objects and
// tables become null.
void Table::appendRow(const std::vector<Value>& cells) {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (i >= cells.size()) {
      appendNull();
      continue;
    }
    const Value& v = cells[i];
    switch (v.kind()) {
      case Value::Kind::Integer: appendInteger(v.asInteger()); break;
      case Value::Kind::Real: appendReal(v.asReal()); break;
      case Value::Kind::Boolean: appendInteger(v.asBool() ? 1 : 0); break;
      case Value::Kind::String: appendText(v.asString()); break;
      default: appendNull(); break;
    }
  }
}

void Table::setInteger(size_t row, size_t column, int64_t v) {
  Slot& s = slots_[row * columns_.size() + column];
  s.integer = v;
  s.length = 0;
  s.type = CellType::Integer;
}

void Table::setReal(size_t row, size_t column, double v) {
  Slot& s = slots_[row * columns_.size() + column];
  s.real = v;
  s.length = 0;
  s.type = CellType::Real;
}

// The replaced text stays in the arena until the table is destroyed, so repeated calls on one cell
// keep adding to it.
void Table::setText(size_t row, size_t column, std::string_view text) {
  std::string fixed = platform::sanitizeUtf8(text);
  Slot& s = slots_[row * columns_.size() + column];
  s.text = store(fixed);
  s.length = static_cast<uint32_t>(fixed.size());
  s.type = CellType::Text;
}

size_t Table::addColumn(std::string name) {
  const size_t oldWidth = columns_.size();
  // Must be read before the name is added, since rowCount() divides by the number of columns: 4
  // slots are 2 rows at width 2 but only 1 at width 3.
  const size_t rows = rowCount();
  columns_.push_back(std::move(name));
  std::vector<Slot> widened;
  widened.reserve(rows * (oldWidth + 1));
  Slot null;
  null.integer = 0;
  null.length = 0;
  null.type = CellType::Null;
  // Every row is copied because the new cell goes at the end of each one. In a table that had no
  // columns, each counted row becomes a single null.
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < oldWidth; ++c) widened.push_back(slots_[r * oldWidth + c]);
    widened.push_back(null);
  }
  slots_ = std::move(widened);
  return oldWidth;
}

void Table::stableSortRows(const std::function<bool(size_t, size_t)>& before) {
  const size_t rows = rowCount();
  const size_t width = columns_.size();
  if (width == 0 || rows < 2) return;
  std::vector<size_t> order(rows);
  std::iota(order.begin(), order.end(), 0);
  // Only the indexes are sorted here; slots_ stays untouched, so the comparison can keep reading
  // cells by their current row.
  std::stable_sort(order.begin(), order.end(), before);
  std::vector<Slot> sorted;
  sorted.reserve(slots_.size());
  for (size_t r : order) {
    sorted.insert(sorted.end(), slots_.begin() + r * width, slots_.begin() + (r + 1) * width);
  }
  slots_ = std::move(sorted);
}

void Table::truncate(size_t n) {
  if (columns_.empty()) {
    rows_ = std::min(rows_, n);
    return;
  }
  // Cuts at a row boundary: with 3 columns, n = 2 keeps 6 slots. An n at or above the row count
  // changes nothing.
  if (n < rowCount()) slots_.resize(n * columns_.size());
}

Object Table::rowObject(size_t row) const {
  Object o;
  for (size_t c = 0; c < columns_.size(); ++c) o[columns_[c]] = cell(row, c).toValue();
  return o;
}

}  // namespace velk::json
