// velk-update-readme FILE: rewrites the tool table in the README at FILE
// from the catalog (scripts/update-readme.sh runs it).
#include <fstream>
#include <iostream>
#include <sstream>

#include "tool_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velk-update-readme README.md\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "velk-update-readme: cannot read " << argv[1] << "\n";
    return 1;
  }
  auto updated = velk::docs::withCurrentToolTable(text.str());
  if (!updated) {
    std::cerr << "velk-update-readme: " << argv[1] << " lacks the tool table's marker lines\n";
    return 1;
  }
  if (*updated != text.str()) {
    std::ofstream(argv[1], std::ios::binary) << *updated;
    std::cout << "Updated the tool table in " << argv[1] << "\n";
  }
  return 0;
}
