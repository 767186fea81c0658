#include "db/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "db/time_keys.h"
#include "db/twins.h"
#include "platform/system.h"
#include "platform/text.h"

namespace velk::db {

namespace {

std::string errorMessage(sqlite3* db) {
  const char* m = db ? sqlite3_errmsg(db) : nullptr;
  return m ? std::string(m) : std::string("unknown");
}

// Finalizes on every path out of a statement's run.
struct StatementGuard {
  sqlite3_stmt* stmt = nullptr;
  ~StatementGuard() { sqlite3_finalize(stmt); }
};

}  // namespace

QueryLimits QueryLimits::fromEnvironment() {
  QueryLimits limits;
  double v = 0;
  if (auto t = platform::getEnv("VELK_QUERY_TIMEOUT_SECONDS"); t && platform::parseDouble(*t, v) && v > 0 && v <= 1e7) {
    limits.timeoutSeconds = v;
  }
  if (auto m = platform::getEnv("VELK_MAX_RESULT_MB"); m && platform::parseDouble(*m, v) && v > 0 && v < 1e12) {
    limits.maxResultBytes = static_cast<size_t>(v * 1024 * 1024);
  }
  return limits;
}

bool connectionsMayRunInParallel() { return sqlite3_threadsafe() != 0; }

Database::Database() : Database(dataPaths()) {}

Database::Database(const DataPaths& paths, const QueryLimits& limits, Reuse reuse)
    : paths_(paths), limits_(limits), reuse_(reuse) {
  connect();
}

namespace {

// A WAL-mode database is read through its -wal and -shm files, and SQLite
// creates them when they are missing, even for a read-only connection. They
// are missing exactly when no writer has the database open (the writer
// removes them on its last close, leaving everything in the main file). Such
// an idle database is opened as immutable, which needs neither file; see
// Database::refreshIfWriterStarted for the writer coming back.
bool isIdleWalDatabase(const std::string& path) {
  const std::string header = platform::readPrefix(path, 20);
  static const char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  return header.size() == 20 && header.compare(0, 16, std::string(kMagic, 16)) == 0 && header[18] == 2 &&
         header[19] == 2 && !platform::fileExists(path + "-wal") && !platform::fileExists(path + "-shm");
}

// The header's read and write versions are 2 in WAL mode, 1 otherwise. A
// file too short to tell (new or unreadable) counts as a rollback journal,
// the mode that asks more care of a reader.
JournalMode journalModeOf(const std::string& path) {
  const std::string header = platform::readPrefix(path, 20);
  return header.size() == 20 && header[18] == 2 && header[19] == 2 ? JournalMode::wal : JournalMode::rollbackJournal;
}

// The path as an SQLite file: URI, so that the immutable flag can be given;
// the characters a URI treats specially are escaped.
std::string fileUri(const std::string& path, bool immutable) {
  std::string uri = path.rfind('/', 0) == 0 ? "file://" : "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static const char hex[] = "0123456789ABCDEF";
      uri += '%';
      uri += hex[static_cast<unsigned char>(c) >> 4];
      uri += hex[static_cast<unsigned char>(c) & 15];
    } else {
      uri += c;
    }
  }
  if (immutable) uri += "?immutable=1";
  return uri;
}

}  // namespace

void Database::connect() const {
  watched_.clear();
  const std::string& main = paths_.mainDatabasePath;
  const bool idle = isIdleWalDatabase(main);
  if (idle) watched_.push_back(main);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(fileUri(main, idle).c_str(), &db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK || db == nullptr) {
    std::string message = db ? errorMessage(db) : std::string("unknown");
    sqlite3_close(db);
    if (!platform::fileExists(main)) message += ". " + missingDataAdvice(paths_);
    throw DatabaseError::openFailed(main, message);
  }
  handle_ = db;
  journalMode_ = journalModeOf(main);
  sqlite3_busy_timeout(handle_, 5000);
  if (platform::fileExists(paths_.categoryDatabasePath)) attach(paths_.categoryDatabasePath, "ATTACH DATABASE ? AS cat");
  if (platform::fileExists(paths_.inputDatabasePath)) attach(paths_.inputDatabasePath, "ATTACH DATABASE ? AS inp");
  harden();
}

void Database::refreshIfWriterStarted() const {
  // An immutable connection would never see the writer's changes: once a
  // -wal file appears beside a database opened that way, open everything anew.
  bool started = false;
  for (const std::string& path : watched_) started |= platform::fileExists(path + "-wal");
  if (!started) {
    noteJournalMode();
    return;
  }
  sqlite3_close(handle_);
  handle_ = nullptr;
  twins_ = nullptr;
  connect();
}

void Database::noteJournalMode() const {
  journalMode_ = journalModeOf(paths_.mainDatabasePath);
  setWholeTableSets(twins_, reuse_ == Reuse::manyCalls && journalMode_ == JournalMode::wal);
}

void Database::harden() const {
  // The settings SQLite recommends for running SQL from untrusted sources:
  // no schema tricks, no functions from the schema, no extensions.
  sqlite3_db_config(handle_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(handle_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(handle_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // The switch above already refuses extensions through the C call, and the
  // SQL function load_extension() is off unless this call turns it on; it is
  // repeated where the library has it. macOS's own SQLite neither declares
  // nor exports it (the build checks: cmake/sqlite-features.cmake).
#if VELK_SQLITE_LOAD_EXTENSION_API && !defined(SQLITE_OMIT_LOAD_EXTENSION)
  sqlite3_enable_load_extension(handle_, 0);
#endif
  // fts3_tokenizer() can install a caller-chosen address as tokenizer code,
  // and with one argument it hands out a library address: refuse both.
  sqlite3_db_config(handle_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_set_authorizer(handle_, &Database::authorize, const_cast<void*>(static_cast<const void*>(this)));
  twins_ = registerDirectTwinFunction(handle_, reuse_ == Reuse::manyCalls && journalMode_ == JournalMode::wal);
  // A failure leaves the functions unknown: statements that use them fail to
  // prepare and say so.
  registerTimeKeyFunctions(handle_);
  // No further databases once ours are attached, and bounded sizes.
  int attached = 0;
  for (int i = 2; sqlite3_db_name(handle_, i) != nullptr; ++i) ++attached;
  sqlite3_limit(handle_, SQLITE_LIMIT_ATTACHED, attached);
  sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, 100'000'000);
  sqlite3_limit(handle_, SQLITE_LIMIT_SQL_LENGTH, 1'000'000);
  sqlite3_limit(handle_, SQLITE_LIMIT_EXPR_DEPTH, 500);
  sqlite3_limit(handle_, SQLITE_LIMIT_COMPOUND_SELECT, 200);
  sqlite3_limit(handle_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 10'000);
  sqlite3_limit(handle_, SQLITE_LIMIT_VARIABLE_NUMBER, 1000);
  sqlite3_limit(handle_, SQLITE_LIMIT_TRIGGER_DEPTH, 10);
  // SQLite builds a whole row before handing it over: bound its own memory
  // too. The limit is process-wide, not per connection: every connection
  // (the report opens several at once) sets it anew, to the same value as
  // long as they share QueryLimits, which is what the program does. It then
  // bounds all connections together, which only errs on the safe side.
  const auto heap = static_cast<sqlite3_int64>(std::max<size_t>(2 * limits_.maxResultBytes, size_t{1} << 30));
  sqlite3_hard_heap_limit64(heap);
  // Checked every few thousand virtual-machine steps: cheap, and a runaway
  // statement stops within milliseconds of its deadline.
  sqlite3_progress_handler(handle_, 10000, &Database::checkDeadline, const_cast<void*>(static_cast<const void*>(this)));
}

int Database::authorize(void* self, int action, const char* a, const char* b, const char* c, const char*) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  // For SQLITE_FUNCTION the function's name comes as the second detail.
  if (action == SQLITE_FUNCTION && b != nullptr && sqlite3_stricmp(b, "fts3_tokenizer") == 0) {
    return SQLITE_DENY;
  }
  // SQLite asks about every column read, also the columns under a view and
  // those of virtual tables, and once with an empty column for a table whose
  // rows are used without any of their values: a check on SQLITE_READ sees
  // every way a statement can get at a table's contents.
  const auto* db = static_cast<const Database*>(self);
  if (db == nullptr || db->readCheck_ == nullptr) return SQLITE_OK;
  // The twin function answers from usage's rows, which it may hold from an
  // earlier call: using it reads them, whether or not a statement does.
  const bool twinFunction = action == SQLITE_FUNCTION && b != nullptr && sqlite3_stricmp(b, kDirectTwinFunction) == 0;
  if (action == SQLITE_READ || twinFunction) {
    try {
      std::optional<std::string> why = twinFunction ? (*db->readCheck_)("main", "usage", "")
                                                    : (*db->readCheck_)(c ? c : "", a ? a : "", b ? b : "");
      if (!why) return SQLITE_OK;
      if (!db->refusal_) db->refusal_ = std::move(why);
    } catch (...) {
      // No exception may cross SQLite's frames; refusing is the safe answer.
      if (!db->refusal_) db->refusal_ = "The statement was refused: its reads could not be checked.";
    }
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

int Database::checkDeadline(void* self) {
  const auto* db = static_cast<const Database*>(self);
  if (db->interrupted_.load(std::memory_order_relaxed)) return 1;
  return std::chrono::steady_clock::now() > db->deadline_ ? 1 : 0;
}

Database::~Database() { sqlite3_close(handle_); }

void Database::attach(const std::string& path, const char* sql) const {
  // Attachment is best effort: an unreadable file leaves the alias absent,
  // and the statements that need it fail with SQLite's own message.
  const bool idle = isIdleWalDatabase(path);
  if (idle) watched_.push_back(path);
  StatementGuard g;
  if (sqlite3_prepare_v2(handle_, sql, -1, &g.stmt, nullptr) != SQLITE_OK || g.stmt == nullptr) return;
  sqlite3_bind_text(g.stmt, 1, fileUri(path, idle).c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(g.stmt);
}

bool Database::probe(const char* sql, const std::string* parameter) const {
  // An interrupted probe would read as "absent" and mislead the caller.
  if (interrupted_.load(std::memory_order_relaxed)) throw DatabaseError::interrupted();
  refreshIfWriterStarted();
  StatementGuard g;
  if (sqlite3_prepare_v2(handle_, sql, -1, &g.stmt, nullptr) != SQLITE_OK || g.stmt == nullptr) return false;
  if (parameter) sqlite3_bind_text(g.stmt, 1, parameter->c_str(), -1, SQLITE_TRANSIENT);
  const bool found = sqlite3_step(g.stmt) == SQLITE_ROW;
  if (interrupted_.load(std::memory_order_relaxed)) throw DatabaseError::interrupted();
  return found;
}

bool Database::readAhead() const {
  try {
    if (!interrupted_.load(std::memory_order_relaxed)) refreshIfWriterStarted();
  } catch (const DatabaseError&) {
    return true;  // the next statement meets the same failure and reports it
  }
  if (journalMode_ != JournalMode::wal) return true;
  if (handle_ != nullptr && !interrupted_.load(std::memory_order_relaxed)) readDirectTwinSet(handle_, twins_);
  return !interrupted_.load(std::memory_order_relaxed);
}

bool Database::hasInputTable(const std::string& name) const {
  return probe("SELECT name FROM inp.sqlite_master WHERE type='table' AND name = ? LIMIT 1", &name);
}

bool Database::hasCategoryTable() const {
  return probe("SELECT name FROM cat.sqlite_master WHERE type='table' AND name='app_category_map'", nullptr);
}

bool Database::comparesAsBytes(const char* table, const char* column, const char* schema) const {
  refreshIfWriterStarted();
  const char* type = nullptr;
  const char* collation = nullptr;
  if (sqlite3_table_column_metadata(handle_, schema, table, column, &type, &collation, nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    return false;
  }
  // SQLite's affinity rules: a declared type that holds INT gives INTEGER
  // affinity; otherwise one that holds CHAR, CLOB or TEXT gives TEXT.
  const std::string declared = platform::toUpper(type != nullptr ? type : "");
  const auto has = [&](const char* part) { return declared.find(part) != std::string::npos; };
  return !has("INT") && (has("CHAR") || has("CLOB") || has("TEXT")) && collation != nullptr &&
         sqlite3_stricmp(collation, "BINARY") == 0;
}

RowCells::Cell RowCells::cell(int column) const {
  // The value is the statement's own and read only on this thread, before
  // the next step: the reads below need no lock of their own.
  sqlite3_value* v = sqlite3_column_value(stmt_, column);
  Cell c;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      c.type = Type::integer;
      c.integer = sqlite3_value_int64(v);
      break;
    case SQLITE_FLOAT:
      c.type = Type::real;
      c.real = sqlite3_value_double(v);
      break;
    case SQLITE_TEXT: {
      c.type = Type::text;
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      if (p != nullptr) c.bytes = std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v)));
      break;
    }
    case SQLITE_BLOB: {
      c.type = Type::blob;
      const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
      if (p != nullptr) c.bytes = std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v)));
      break;
    }
    default: break;
  }
  return c;
}

void RowCells::appendTo(json::Table& table, int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: table.appendInteger(sqlite3_column_int64(stmt_, column)); break;
    case SQLITE_FLOAT: {
      // JSON has no infinity or NaN: such a value (a stored one, or a sum
      // that overflowed) reads as null rather than spoiling the answer.
      const double v = sqlite3_column_double(stmt_, column);
      if (std::isfinite(v)) {
        table.appendReal(v);
      } else {
        table.appendNull();
      }
      break;
    }
    case SQLITE_TEXT: {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
      if (t == nullptr) {
        table.appendNull();
      } else {
        // Up to the first zero byte, as a C string.
        table.appendText(std::string_view(t));
      }
      break;
    }
    default: table.appendNull(); break;  // NULL and BLOB
  }
}

sqlite3_stmt* Database::prepareBound(const std::string& text, const std::vector<SQLValue>& params) const {
  StatementGuard g;
  if (sqlite3_prepare_v2(handle_, text.c_str(), -1, &g.stmt, nullptr) != SQLITE_OK || g.stmt == nullptr) {
    throw DatabaseError::prepareFailed(text, errorMessage(handle_));
  }
  for (size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    const SQLValue& p = params[i];
    int rc = SQLITE_OK;
    if (const auto* v = std::get_if<int64_t>(&p)) {
      rc = sqlite3_bind_int64(g.stmt, index, *v);
    } else if (const auto* d = std::get_if<double>(&p)) {
      rc = sqlite3_bind_double(g.stmt, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&p)) {
      rc = sqlite3_bind_text(g.stmt, index, s->c_str(), -1, SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(g.stmt, index);
    }
    if (rc != SQLITE_OK) throw DatabaseError::bindFailed(index, errorMessage(handle_));
  }
  return std::exchange(g.stmt, nullptr);
}

void Database::throwUnlessDone(int rc) const {
  if (rc == SQLITE_INTERRUPT && interrupted_.load(std::memory_order_relaxed)) throw DatabaseError::interrupted();
  if (rc == SQLITE_INTERRUPT && std::chrono::steady_clock::now() > deadline_) {
    throw DatabaseError::stepFailed("interrupted: the statement ran longer than " +
                                    platform::formatNumber(limits_.timeoutSeconds) +
                                    " seconds (VELK_QUERY_TIMEOUT_SECONDS)");
  }
  if (rc != SQLITE_DONE) throw DatabaseError::stepFailed(errorMessage(handle_));
}

namespace {

// Sets the connection's deadline for one statement and lifts it on every
// way out.
struct DeadlineGuard {
  std::chrono::steady_clock::time_point& deadline;
  DeadlineGuard(std::chrono::steady_clock::time_point& d, double seconds) : deadline(d) {
    deadline = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  }
  DeadlineGuard(const DeadlineGuard&) = delete;
  DeadlineGuard& operator=(const DeadlineGuard&) = delete;
  ~DeadlineGuard() { deadline = std::chrono::steady_clock::time_point::max(); }
};

}  // namespace

json::TablePtr Database::query(std::string_view sql, const std::vector<SQLValue>& params) const {
  if (interrupted_.load(std::memory_order_relaxed)) throw DatabaseError::interrupted();
  refreshIfWriterStarted();
  StatementGuard g{prepareBound(std::string(sql), params)};

  const int columns = sqlite3_column_count(g.stmt);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const char* n = sqlite3_column_name(g.stmt, c);
    names.emplace_back(n ? n : "");
  }
  auto table = std::make_shared<json::Table>(std::move(names));

  const DeadlineGuard deadline(deadline_, limits_.timeoutSeconds);
  int rc;
  // Checked before each text is copied and after each row, so a single wide
  // row cannot slip past the cap.
  const auto refuseIfOver = [&](size_t more) {
    if (table->byteSize() + more <= limits_.maxResultBytes) return;
    throw DatabaseError::stepFailed("the result is larger than " +
                                    platform::formatNumber(static_cast<double>(limits_.maxResultBytes) / (1 << 20)) +
                                    " MB (VELK_MAX_RESULT_MB)");
  };
  const RowCells row(g.stmt);
  while ((rc = sqlite3_step(g.stmt)) == SQLITE_ROW) {
    refuseIfOver(0);
    if (columns == 0) table->appendEmptyRow();
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(g.stmt, c) == SQLITE_TEXT) {
        refuseIfOver(static_cast<size_t>(sqlite3_column_bytes(g.stmt, c)));
      }
      row.appendTo(*table, c);
    }
  }
  if (rc == SQLITE_DONE) refuseIfOver(0);
  throwUnlessDone(rc);
  return table;
}

void Database::eachRow(std::string_view sql, const std::vector<SQLValue>& params,
                       const std::function<void(const RowCells&)>& onRow) const {
  if (interrupted_.load(std::memory_order_relaxed)) throw DatabaseError::interrupted();
  refreshIfWriterStarted();
  StatementGuard g{prepareBound(std::string(sql), params)};
  const DeadlineGuard deadline(deadline_, limits_.timeoutSeconds);
  const RowCells row(g.stmt);
  int rc;
  while ((rc = sqlite3_step(g.stmt)) == SQLITE_ROW) onRow(row);
  throwUnlessDone(rc);
}

json::TablePtr Database::readOnlyQuery(const std::string& sql, const ReadCheck& check) const {
  std::string trimmed = platform::trimWhitespace(sql);
  size_t b = 0, e = trimmed.size();
  while (b < e && trimmed[b] == ';') ++b;
  while (e > b && trimmed[e - 1] == ';') --e;
  trimmed = trimmed.substr(b, e - b);

  const std::string upper = platform::toUpper(trimmed);
  const bool allowedStart =
      upper.rfind("SELECT", 0) == 0 || upper.rfind("WITH", 0) == 0 || upper.rfind("EXPLAIN", 0) == 0;
  if (!allowedStart || upper.find(';') != std::string::npos) throw DatabaseError::notReadOnly(sql);
  if (!check) return query(trimmed);

  // The check holds for this statement only, however it ends: SQLite may
  // prepare it again while it steps (after a schema change), so it stays in
  // force until the statement is finalized, and statements run later on the
  // connection (the tools' own) never meet it.
  struct CheckGuard {
    const Database& db;
    ~CheckGuard() {
      db.readCheck_ = nullptr;
      db.refusal_.reset();
    }
  } guard{*this};
  readCheck_ = &check;
  refusal_.reset();
  json::TablePtr rows;
  try {
    rows = query(trimmed);
  } catch (const DatabaseError&) {
    if (refusal_) throw DatabaseError::refused(*refusal_);
    throw;
  }
  // A refusal inside a statement that still ended well (a function of ours
  // that ran a statement of its own and took the failure as "nothing")
  // fails it all the same: its answer may rest on what was refused.
  if (refusal_) throw DatabaseError::refused(*refusal_);
  return rows;
}

}  // namespace velk::db
