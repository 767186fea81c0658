// Which stored data each tool reveals: every table of the three databases
// (and, where a table mixes amounts with content, single columns) with the
// catalog tools whose answers are drawn from it. Data whose every tool the
// person switched off is closed to free-form SQL as well, and the schema
// description says so instead of describing it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace velk::tools {

// The tools switched off for one call, as that request's settings name
// them; empty where no settings apply (the command line).
using SwitchedOff = std::set<std::string>;

struct DataColumn {
  std::string name;
  // The tools revealing this column; each is also one of its table's.
  std::vector<std::string> tools;
};

struct DataTable {
  std::string schema;  // the alias statements use: "main", "cat", "inp"
  std::string name;
  std::string label;  // as the schema description names it: "usage", "inp.typed_words"
  // Catalog names of the tools that read the table.
  std::vector<std::string> tools;
  // Columns revealed by fewer tools than the table; the others go with it.
  std::vector<DataColumn> columns;
};

// The map, once for the whole program.
const std::vector<DataTable>& dataTables();

// The tools whose answers hold what the person typed (words, the keys they
// pressed), not only how much or when they typed.
std::vector<std::string> typedContentTools();

// The sentence refusing a free-form read of that column (empty: the table's
// rows without any of their values), or nothing when the read may go ahead.
// Closed: a mapped table or column whose every tool is switched off; any
// table of a database whose mapped tables are all closed (its catalogue
// too); a database's statistics tables (sampled index keys) while any of
// its tables is closed; the page-level virtual tables while anything at all
// is closed. Nothing is closed when no tool is switched off.
std::optional<std::string> readRefusal(const SwitchedOff& off, std::string_view schema, std::string_view table,
                                       std::string_view column);

// Why the table, or one of its columns, is closed to the assistant, as the
// schema description says it; nothing when it is open.
std::optional<std::string> closedTableNote(const SwitchedOff& off, const DataTable& table);
std::optional<std::string> closedColumnNote(const SwitchedOff& off, const DataTable& table, std::string_view column);

// The check raw_query passes to Database::readOnlyQuery for these settings:
// none at all when nothing is switched off.
db::ReadCheck readCheck(const SwitchedOff& off);

}  // namespace velk::tools
