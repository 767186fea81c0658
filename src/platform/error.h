// The one error path of the program: every failure that reaches a user is a
// velk::Error whose description() is the exact text shown after "Error: ".
#pragma once

#include <exception>
#include <string>

namespace velk {

class Error : public std::exception {
 public:
  explicit Error(std::string description) : description_(std::move(description)) {}
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

}  // namespace velk
