/*
 * Drops the program path and returns run()'s status.
 */
#include <string>
#include <vector>

#include "app/app.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return velk::app::run(arguments);
}
