#include "tools/grouping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "tools/fragments.h"

namespace velk::tools {

namespace {

using Cell = db::RowCells::Cell;
using Type = db::RowCells::Type;

// A key cell kept for the output and the ordering.
struct KeyCell {
  Type type = Type::null;
  int64_t integer = 0;
  std::string bytes;
};

// The state of one total of one group.
struct Running {
  int64_t integer = 0;  // sum of integers, or the count
  double real = 0;      // sum of every value as a double
  bool any = false;     // a non-NULL value was met
  bool approximate = false;  // a real was summed
  std::string text;     // min or max
};

struct Group {
  std::vector<KeyCell> key;
  std::vector<Running> totals;
};

// SQL's order of key values: NULL, numbers, text, blobs; text and blobs by
// their bytes.
int rank(Type t) { return t == Type::null ? 0 : t == Type::text ? 2 : t == Type::blob ? 3 : 1; }
bool keyBefore(const std::vector<KeyCell>& a, const std::vector<KeyCell>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (rank(a[i].type) != rank(b[i].type)) return rank(a[i].type) < rank(b[i].type);
    if (a[i].type == Type::integer && a[i].integer != b[i].integer) return a[i].integer < b[i].integer;
    if ((a[i].type == Type::text || a[i].type == Type::blob) && a[i].bytes != b[i].bytes) return a[i].bytes < b[i].bytes;
  }
  return false;
}

// A key's cells as one byte string for the hash table: a type byte, then
// the integer or the length and bytes.
void appendEncoded(std::string& out, const Cell& c) {
  out += static_cast<char>(c.type);
  if (c.type == Type::integer) {
    out.append(reinterpret_cast<const char*>(&c.integer), sizeof c.integer);
  } else if (c.type == Type::text || c.type == Type::blob) {
    const auto n = static_cast<uint32_t>(c.bytes.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(c.bytes);
  }
}

// Adds one source value to a total; false for a value SQL would treat
// otherwise than done here.
bool accumulate(Running& r, Aggregate aggregate, const Cell& c) {
  if (c.type == Type::null) return true;
  switch (aggregate) {
    case Aggregate::sum:
      if (c.type == Type::integer) {
        r.real += static_cast<double>(c.integer);
        if (__builtin_add_overflow(r.integer, c.integer, &r.integer)) return false;
      } else if (c.type == Type::real) {
        r.real += c.real;
        r.approximate = true;
      } else {
        return false;
      }
      r.any = true;
      return true;
    case Aggregate::min:
    case Aggregate::max:
      if (c.type != Type::text) return false;
      if (!r.any || (aggregate == Aggregate::min ? c.bytes < r.text : r.text < c.bytes)) r.text.assign(c.bytes);
      r.any = true;
      return true;
    case Aggregate::count: return true;
  }
  return true;
}

// Whether two key cells of a grouped table hold the same key.
bool sameKey(const json::Cell& a, const json::Cell& b) {
  if (a.type != b.type) return false;
  if (a.isInteger()) return a.integer == b.integer;
  if (a.isText()) return a.text == b.text;
  return a.isNull();
}

// Text as query() gives it: up to the first zero byte.
std::string_view asQueryText(const std::string& bytes) { return std::string_view(bytes.c_str()); }

}  // namespace

std::optional<json::TablePtr> totalsInMemory(const db::Database& db, const Sql& rows,
                                             const std::vector<std::string>& keys,
                                             const std::vector<Total>& totals) {
  std::unordered_map<std::string, size_t> index;
  std::vector<Group> groups;
  std::string encoded;
  bool handled = true;
  const int keyCount = static_cast<int>(keys.size());
  rows.each(db, [&](const db::RowCells& row) {
    if (!handled) return;
    encoded.clear();
    for (int k = 0; k < keyCount; ++k) {
      const Cell c = row.cell(k);
      if (c.type == Type::real) {
        handled = false;
        return;
      }
      appendEncoded(encoded, c);
    }
    auto [it, added] = index.try_emplace(encoded, groups.size());
    if (added) {
      Group g;
      for (int k = 0; k < keyCount; ++k) {
        const Cell c = row.cell(k);
        g.key.push_back(KeyCell{c.type, c.integer, std::string(c.bytes)});
      }
      g.totals.resize(totals.size());
      groups.push_back(std::move(g));
    }
    Group& g = groups[it->second];
    int source = keyCount;
    for (size_t t = 0; t < totals.size(); ++t) {
      if (totals[t].aggregate == Aggregate::count) {
        ++g.totals[t].integer;
        continue;
      }
      if (!accumulate(g.totals[t], totals[t].aggregate, row.cell(source++))) {
        handled = false;
        return;
      }
    }
  });
  if (!handled) return std::nullopt;

  std::vector<const Group*> ordered;
  ordered.reserve(groups.size());
  for (const Group& g : groups) ordered.push_back(&g);
  std::sort(ordered.begin(), ordered.end(), [](const Group* a, const Group* b) { return keyBefore(a->key, b->key); });

  std::vector<std::string> columns = keys;
  for (const Total& t : totals) columns.push_back(t.name);
  auto table = std::make_shared<json::Table>(std::move(columns));
  for (const Group* g : ordered) {
    for (const KeyCell& k : g->key) {
      if (k.type == Type::integer) table->appendInteger(k.integer);
      else if (k.type == Type::text) table->appendText(asQueryText(k.bytes));
      else table->appendNull();
    }
    for (size_t t = 0; t < totals.size(); ++t) {
      const Running& r = g->totals[t];
      switch (totals[t].aggregate) {
        case Aggregate::count: table->appendInteger(r.integer); break;
        case Aggregate::sum:
          if (!r.any) table->appendNull();
          else if (!r.approximate) table->appendInteger(r.integer);
          else if (std::isfinite(r.real)) table->appendReal(r.real);
          else table->appendNull();
          break;
        case Aggregate::min:
        case Aggregate::max:
          if (r.any) table->appendText(asQueryText(r.text));
          else table->appendNull();
          break;
      }
    }
  }
  return table;
}

}  // namespace velk::tools

namespace velk::tools {

namespace {

// Adds a cell of a grouped table to a sum, as SUM() adds it.
void addToSum(Running& s, const json::Cell& c) {
  if (c.isInteger()) {
    s.integer += c.integer;
    s.real += static_cast<double>(c.integer);
    s.any = true;
  } else if (c.isReal()) {
    s.real += c.real;
    s.any = s.approximate = true;
  }
}

// The rows of `grouped` folded by column `key` (rows of one value adjacent
// in `rows`): the key, the SUM of each total's column of the same name and,
// when `counted` is named, how many rows have a non-null `present` column.
json::TablePtr fold(const json::Table& grouped, const std::vector<size_t>& rows, size_t key,
                    const std::vector<Total>& totals, const std::string& counted, size_t present) {
  std::vector<std::string> columns = {grouped.columns()[key]};
  std::vector<size_t> sources;
  for (const Total& t : totals) {
    columns.push_back(t.name);
    sources.push_back(grouped.columnIndex(t.name));
  }
  if (!counted.empty()) columns.push_back(counted);
  auto out = std::make_shared<json::Table>(std::move(columns));
  for (size_t i = 0; i < rows.size();) {
    const json::Cell first = grouped.cell(rows[i], key);
    std::vector<Running> sums(totals.size());
    int64_t seen = 0;
    size_t end = i;
    for (; end < rows.size() && sameKey(grouped.cell(rows[end], key), first); ++end) {
      if (!counted.empty() && !grouped.cell(rows[end], present).isNull()) ++seen;
      for (size_t t = 0; t < totals.size(); ++t) addToSum(sums[t], grouped.cell(rows[end], sources[t]));
    }
    appendCell(*out, first);
    for (size_t t = 0; t < totals.size(); ++t) {
      const Running& s = sums[t];
      if (totals[t].aggregate == Aggregate::count || (s.any && !s.approximate)) out->appendInteger(s.integer);
      else if (s.any && std::isfinite(s.real)) out->appendReal(s.real);
      else out->appendNull();
    }
    if (!counted.empty()) out->appendInteger(seen);
    i = end;
  }
  return out;
}

}  // namespace

json::TablePtr foldBySecondKey(const json::Table& grouped, const std::vector<Total>& totals, const std::string& counted) {
  // Ordered by its keys: the rows of one first key are adjacent already.
  std::vector<size_t> rows(grouped.rowCount());
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = r;
  return fold(grouped, rows, 0, totals, counted, 1);
}

json::TablePtr foldByKey(const json::Table& grouped, const std::string& key, const std::vector<Total>& totals) {
  const size_t k = grouped.columnIndex(key);
  std::vector<size_t> rows(grouped.rowCount());
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = r;
  const auto cellRank = [](const json::Cell& c) { return c.isNull() ? 0 : c.isInteger() ? 1 : 2; };
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
    const json::Cell x = grouped.cell(a, k), y = grouped.cell(b, k);
    if (cellRank(x) != cellRank(y)) return cellRank(x) < cellRank(y);
    return x.isInteger() ? x.integer < y.integer : x.isText() && x.text < y.text;
  });
  return fold(grouped, rows, k, totals, "", 0);
}

void orderByTotal(json::Table& grouped, size_t limit, std::string_view column) {
  const size_t total = grouped.columnIndex(column);
  std::vector<double> key(grouped.rowCount());
  for (size_t r = 0; r < key.size(); ++r) {
    const json::Cell c = grouped.cell(r, total);
    key[r] = c.isReal() ? c.real : c.isInteger() ? static_cast<double>(c.integer) : -HUGE_VAL;
  }
  // Equal totals last key first, as SQLite's sorter hands them on after a
  // GROUP BY it sorted (an index that serves the GROUP BY gives them in key
  // order instead: the statement leaves that order open).
  grouped.stableSortRows([&](size_t a, size_t b) { return key[a] != key[b] ? key[a] > key[b] : a > b; });
  if (limit != 0 && grouped.rowCount() > limit) grouped.truncate(limit);
}

json::TablePtr topPerFirstKey(const json::Table& grouped, size_t top, const std::string& rank) {
  std::vector<std::string> columns = grouped.columns();
  columns.push_back(rank);
  auto out = std::make_shared<json::Table>(std::move(columns));
  const size_t total = grouped.columnIndex("total_seconds");
  // SQL orders NULL below every number, so DESC puts it last.
  const auto value = [&](size_t r) {
    const json::Cell c = grouped.cell(r, total);
    return c.isReal() ? c.real : c.isInteger() ? static_cast<double>(c.integer) : -HUGE_VAL;
  };
  for (size_t r = 0; r < grouped.rowCount();) {
    size_t end = r;
    while (end < grouped.rowCount() && sameKey(grouped.cell(end, 0), grouped.cell(r, 0))) ++end;
    std::vector<size_t> order(end - r);
    for (size_t i = 0; i < order.size(); ++i) order[i] = r + i;
    // Equal totals last key first, as in orderByTotal.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return value(a) != value(b) ? value(a) > value(b) : a > b; });
    for (size_t i = 0; i < order.size() && i < top; ++i) {
      for (size_t c = 0; c < grouped.columnCount(); ++c) appendCell(*out, grouped.cell(order[i], c));
      out->appendInteger(static_cast<int64_t>(i + 1));
    }
    r = end;
  }
  return out;
}

void appendCell(json::Table& out, const json::Cell& c) {
  if (c.isInteger()) out.appendInteger(c.integer);
  else if (c.isReal()) out.appendReal(c.real);
  else if (c.isText()) out.appendText(c.text);
  else out.appendNull();
}

std::optional<json::TablePtr> totalsInMemoryWherePossible(const db::Database& db, const Sql& perRow,
                                                          const std::vector<std::string>& keys,
                                                          const std::vector<Total>& totals) {
  if (!twinsShareTheirKeys(db) || !storesUtf8(db)) return std::nullopt;
  return totalsInMemory(db, perRow, keys, totals);
}

json::TablePtr groupedTotals(const db::Database& db, const Sql& plain, const Sql& perRow,
                             const std::vector<std::string>& keys, const std::vector<Total>& totals) {
  if (auto rows = totalsInMemoryWherePossible(db, perRow, keys, totals)) return *rows;
  return plain.run(db);
}

}  // namespace velk::tools
