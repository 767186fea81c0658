// DatabaseError: every failure of the data layer, with its fixed description.
#pragma once

#include <string>

#include "platform/error.h"

namespace velk::db {

class DatabaseError : public Error {
 public:
  enum class Kind { OpenFailed, PrepareFailed, BindFailed, StepFailed, NotReadOnly, Interrupted };

  static DatabaseError openFailed(const std::string& path, const std::string& message);
  static DatabaseError prepareFailed(const std::string& sql, const std::string& message);
  static DatabaseError bindFailed(int index, const std::string& message);
  static DatabaseError stepFailed(const std::string& message);
  static DatabaseError notReadOnly(const std::string& sql);
  // The statement was stopped by Database::interrupt().
  static DatabaseError interrupted();

  Kind kind() const { return kind_; }

 private:
  DatabaseError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velk::db
