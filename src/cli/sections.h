// How a tool's answer breaks into what a person reads: its single fields and
// its lists of rows. Every list gets a name that --table accepts:
//   "apps"                 a list under a top-level member
//   "by_bundle.keystrokes" a list inside an object (members joined with ".")
//   "tables[0].columns"    a list inside row 0 of the list "tables"
// The sections point into the answer, which must outlive them.
#pragma once

#include <string>
#include <vector>

#include "json/json.h"

namespace velk::cli {

// A single value outside every list; nested objects are flattened, so the
// name is a dotted path ("range.start").
struct Field {
  std::string name;
  const json::Value* value;
};

struct RowList {
  std::string name;
  const json::Value* source;  // the array itself
  bool nested;                // inside a row of another list
  bool ofObjects;             // some element is an object (a row list proper)
  // Columns in order of first appearance: the members of object elements,
  // flattened like fields ("range.start"); elements that are no object fill
  // one column named after the list's last member name.
  std::vector<std::string> columns;
  // One cell per column; nullptr where a row lacks the member.
  std::vector<std::vector<const json::Value*>> rows;
};

struct Sections {
  std::vector<Field> fields;
  std::vector<RowList> lists;  // each list is followed by the lists nested in its rows
};

// `rootName` names the list when the answer itself is an array.
Sections splitAnswer(const json::Value& answer, const std::string& rootName);

// The list with exactly that name, or nullptr.
const RowList* findList(const Sections& sections, const std::string& name);

}  // namespace velk::cli
