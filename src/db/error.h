// DatabaseError: every failure of the data layer, with its fixed description.
#pragma once

#include <string>

#include "platform/error.h"

namespace velk::db {

class DatabaseError : public Error {
 public:
  enum class Kind { OpenFailed, PrepareFailed, BindFailed, StepFailed, NotReadOnly, Interrupted, Refused };

  static DatabaseError openFailed(const std::string& path, const std::string& message);
  static DatabaseError prepareFailed(const std::string& sql, const std::string& message);
  static DatabaseError bindFailed(int index, const std::string& message);
  static DatabaseError stepFailed(const std::string& message);
  static DatabaseError notReadOnly(const std::string& sql);
  // The statement was stopped by Database::interrupt().
  static DatabaseError interrupted();
  // A free-form statement read what its caller's check refused; the
  // description is the check's sentence as given.
  static DatabaseError refused(const std::string& sentence);

  Kind kind() const { return kind_; }

 private:
  DatabaseError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velk::db
