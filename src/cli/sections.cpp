/*
 * Flattens a JSON answer into single fields with dotted paths and lists of rows with a common set
 * of columns. Splitter walks the objects and hands each array it meets to list, which calls itself
 * for arrays of objects found inside rows. The result holds pointers into the answer and no copies
 * of its values, so the answer must outlive it unchanged.
 */
#include "cli/sections.h"

#include <map>

namespace velk::cli {

namespace {

// Cuts a path to its last member, without an index: both "days[0].apps" and "apps[2]" give "apps".
std::string lastName(const std::string& path) {
  std::string name = path;
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
  if (const size_t bracket = name.find('['); bracket != std::string::npos) name = name.substr(0, bracket);
  return name.empty() ? std::string("value") : name;
}

class Splitter {
 public:
  explicit Splitter(Sections& out) : out_(out) {}

  // Members of an object outside every list.
  void object(const json::Object& object, const std::string& prefix) {
    for (const auto& [key, value] : object) {
      const std::string path = prefix + key;
      if (value.isObject()) {
        this->object(value.asObject(), path + ".");
      } else if (value.isArray()) {
        list(value, path, false);
      } else {
        out_.fields.push_back(Field{path, &value});
      }
    }
  }

  void list(const json::Value& array, const std::string& name, bool nested) {
    // Kept as an index because the recursion at the end appends to the same vector and may move
    // its elements.
    const size_t index = out_.lists.size();
    out_.lists.push_back(RowList{name, &array, nested, false, {}, {}});
    std::map<std::string, size_t, std::less<>> columnIndex;
    // Lists inside rows come after this one, in row order.
    std::vector<std::pair<const json::Value*, std::string>> inner;
    const json::Array& items = array.asArray();
    // Cells are kept as pairs of column number and value, since the full set of columns is known
    // only after the last row.
    std::vector<std::vector<std::pair<size_t, const json::Value*>>> cells(items.size());
    for (size_t r = 0; r < items.size(); ++r) {
      const json::Value& item = items[r];
      auto put = [&](const std::string& column, const json::Value* v) {
        // The size is read before the insertion, so a new column gets the next free number and a
        // known one keeps its own.
        auto [it, added] = columnIndex.emplace(column, columnIndex.size());
        if (added) out_.lists[index].columns.push_back(column);
        cells[r].emplace_back(it->second, v);
      };
      if (item.isObject()) {
        out_.lists[index].ofObjects = true;
        flatten(item.asObject(), "", put, [&](const json::Value& inside, const std::string& member) {
          inner.emplace_back(&inside, name + "[" + std::to_string(r) + "]." + member);
        });
      } else {
        // An item that is no object fills a single column named after the list; an array directly
        // inside an array stays one cell.
        put(lastName(name), &item);
      }
    }
    RowList& self = out_.lists[index];
    for (auto& row : cells) {
      // A null pointer marks a column the row lacks: rows {a:1} and {b:2} give columns a and b,
      // with cells 1, null and null, 2.
      std::vector<const json::Value*> full(self.columns.size(), nullptr);
      for (auto [column, value] : row) full[column] = value;
      self.rows.push_back(std::move(full));
    }
    // self must not be used from here on, as the nested calls add lists.
    for (const auto& [inside, innerName] : inner) list(*inside, innerName, true);
  }

 private:
  // Puts every leaf of a row object; arrays stay one cell and are also
  // reported to `onArray` when they hold objects (they become lists of
  // their own).
  template <typename Put, typename OnArray>
  void flatten(const json::Object& object, const std::string& prefix, Put& put, OnArray onArray) {
    for (const auto& [key, value] : object) {
      const std::string column = prefix + key;
      if (value.isObject()) {
        flatten(value.asObject(), column + ".", put, onArray);
        continue;
      }
      put(column, &value);
      if (value.isArray()) {
        for (const json::Value& element : value.asArray()) {
          if (element.isObject()) {
            // One object among the elements is enough, and stopping there reports the array once.
            onArray(value, column);
            break;
          }
        }
      }
    }
  }

  Sections& out_;
};

}  // namespace

Sections splitAnswer(const json::Value& answer, const std::string& rootName) {
  Sections sections;
  Splitter splitter(sections);
  if (answer.isObject()) {
    splitter.object(answer.asObject(), "");
  } else if (answer.isArray()) {
    splitter.list(answer, rootName, false);
  } else {
    sections.fields.push_back(Field{rootName, &answer});
  }
  return sections;
}

const RowList* findList(const Sections& sections, const std::string& name) {
  for (const RowList& list : sections.lists) {
    if (list.name == name) return &list;
  }
  return nullptr;
}

}  // namespace velk::cli
