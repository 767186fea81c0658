/*
 * Each factory pairs a Kind that code can test with a finished message, and returns the error for
 * the caller to throw.
 */
#include "db/error.h"

namespace velk::db {

DatabaseError DatabaseError::openFailed(const std::string& path, const std::string& message) {
  return DatabaseError(Kind::OpenFailed, "Failed to open database at " + path + ": " + message);
}

DatabaseError DatabaseError::prepareFailed(const std::string& sql, const std::string& message) {
  return DatabaseError(Kind::PrepareFailed, "SQL prepare failed: " + message + "\nSQL: " + sql);
}

DatabaseError DatabaseError::bindFailed(int index, const std::string& message) {
  // The index counts from 1, as SQLite's parameters do: a failure on params[0] reads "index 1".
  return DatabaseError(Kind::BindFailed, "Bind failed at index " + std::to_string(index) + ": " + message);
}

DatabaseError DatabaseError::stepFailed(const std::string& message) {
  // Database's own result size cap also ends up here, with no SQLite error behind it.
  return DatabaseError(Kind::StepFailed, "SQL step failed: " + message);
}

DatabaseError DatabaseError::notReadOnly(const std::string& sql) {
  return DatabaseError(Kind::NotReadOnly, "Only SELECT/WITH/EXPLAIN queries are allowed: " + sql);
}

DatabaseError DatabaseError::interrupted() {
  // Worded like a step failure even when thrown before a statement starts; kind() tells the two
  // apart.
  return DatabaseError(Kind::Interrupted, "SQL step failed: interrupted: the request was cancelled");
}

DatabaseError DatabaseError::refused(const std::string& sentence) { return DatabaseError(Kind::Refused, sentence); }

}  // namespace velk::db
