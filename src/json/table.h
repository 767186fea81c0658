// json::Table: the rows of one query result, stored compactly.
//
// Column names are held once; cells live in one row-major vector of 16-byte
// slots, and text is copied into a block arena owned by the table. A row is
// still a dictionary by contract (every column present, JSON null for NULL),
// which is how the writer emits it and how rowObject() hands it out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace velk::json {

enum class CellType : uint8_t { Null, Integer, Real, Text };

// A read-only view of one cell; `text` points into the owning table.
struct Cell {
  CellType type = CellType::Null;
  int64_t integer = 0;
  double real = 0;
  std::string_view text;

  bool isNull() const { return type == CellType::Null; }
  bool isInteger() const { return type == CellType::Integer; }
  bool isReal() const { return type == CellType::Real; }
  bool isText() const { return type == CellType::Text; }
  Value toValue() const;
};

class Table {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  explicit Table(std::vector<std::string> columns);
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::vector<std::string>& columns() const { return columns_; }
  size_t columnCount() const { return columns_.size(); }
  size_t rowCount() const { return columns_.empty() ? rows_ : slots_.size() / columns_.size(); }
  bool empty() const { return rowCount() == 0; }
  // Index of the column with that name, or npos.
  size_t columnIndex(std::string_view name) const;

  Cell cell(size_t row, size_t column) const;
  // The named cell of a row; a Null cell when the column does not exist.
  Cell cell(size_t row, std::string_view column) const;

  // Row-major filling: append one cell after the other; a row is complete
  // after columnCount() cells. Text is copied (and made valid UTF-8).
  void appendNull();
  void appendInteger(int64_t v);
  void appendReal(double v);
  void appendText(std::string_view text);
  // Appends a whole row built from values (strings, numbers, null); missing
  // trailing cells are null.
  void appendRow(const std::vector<Value>& cells);
  // A row of a table without columns (a statement that returns no columns).
  void appendEmptyRow() { ++rows_; }

  void setInteger(size_t row, size_t column, int64_t v);
  void setReal(size_t row, size_t column, double v);
  void setText(size_t row, size_t column, std::string_view text);
  // Adds a column at the end, null in every existing row; returns its index.
  size_t addColumn(std::string name);

  // Reorders rows with a stable sort; `before(a, b)` compares row indexes in
  // the current order.
  void stableSortRows(const std::function<bool(size_t, size_t)>& before);
  // Keeps the first n rows.
  void truncate(size_t n);

  Object rowObject(size_t row) const;

  // Memory held by the cells and their text, in bytes.
  size_t byteSize() const { return slots_.capacity() * sizeof(Slot) + arenaBytes_; }
  // Memory held for text alone (whole blocks): at least the text's length.
  size_t textBytes() const { return arenaBytes_; }

 private:
  struct Slot {
    union {
      int64_t integer;
      double real;
      const char* text;
    };
    uint32_t length;
    CellType type;
  };
  static_assert(sizeof(Slot) == 16);

  const char* store(std::string_view text);
  Cell view(const Slot& s) const;

  std::vector<std::string> columns_;
  std::vector<Slot> slots_;
  size_t rows_ = 0;  // only used for tables without columns
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0;
  size_t blockSize_ = 0;
  size_t arenaBytes_ = 0;
};

}  // namespace velk::json
