#include "db/twins.h"

#include "db/twin_set.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::db {

namespace {

// On an indexed table, rows are looked up one by one until that has cost
// about one pass over the table (a lookup costs some eight row reads of a
// scan; at least a few thousand lookups); then the set is read. Short ranges
// and statements that stop early never pay for the pass.
constexpr int64_t kMinLookupsBeforeSet = 4096;
constexpr int64_t kRowReadsPerLookup = 8;

struct ValueFree {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};

// A value's bytes as stored (TEXT is not converted): what BINARY compares.
std::string_view bytesOf(sqlite3_value* v) {
  const void* p = sqlite3_value_blob(v);
  const int n = sqlite3_value_bytes(v);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
}

// The first column of a fixed statement's first row, if it is an integer.
std::optional<int64_t> firstInteger(sqlite3* db, const char* sql, sqlite3_value* lo = nullptr,
                                    sqlite3_value* hi = nullptr, int64_t n = 0) {
  sqlite3_stmt* s = nullptr;
  std::optional<int64_t> value;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
    if (lo != nullptr) sqlite3_bind_value(s, 1, lo);
    if (hi != nullptr) sqlite3_bind_value(s, 2, hi);
    if (n != 0) sqlite3_bind_int64(s, 3, n);
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_INTEGER) value = sqlite3_column_int64(s, 0);
  }
  sqlite3_finalize(s);
  return value;
}

}  // namespace

// What a connection knows of main.usage while PRAGMA data_version stays
// the same (another connection committed when it moves; this one writes
// nothing). A probe that fails only makes the function choose a slower way.
struct DirectTwins {
  int64_t dataVersion = -1;
  // BINARY collation on both key columns of main.usage (false without one:
  // the name would resolve to an attached database, whose changes
  // data_version of main misses). Keys then compare as their bytes, in the
  // database's encoding, as bound values, columns and arguments all come.
  bool bytewise = false;
  bool indexed = false;       // an index finds the pair
  bool startIndexed = false;  // one starts with start_time
  int64_t tableRows = 0;
  // The set and the stretch of start_time [lo, hi) it holds: the hull of
  // every range a set was read for here, kept when the table changes; or,
  // with wholeTable, every row.
  std::shared_ptr<const TwinSet> set;
  bool wholeTable = false;
  std::unique_ptr<sqlite3_value, ValueFree> lo, hi;

  void learn(sqlite3* db, int64_t version) {
    set.reset();
    dataVersion = version;
    bytewise = binaryCollation(db, "app_name") && binaryCollation(db, "start_time");
    // A complete (not partial) index with BINARY keys that starts with
    // start_time (2), or else one with app_name and then start_time (1).
    const int64_t index =
        firstInteger(db,
                     "SELECT max(CASE WHEN a.name = 'start_time' COLLATE NOCASE THEN 2 ELSE 1 END)\n"
                     "FROM pragma_index_list('usage') AS l, pragma_index_xinfo(l.name) AS a\n"
                     "WHERE l.partial = 0 AND a.seqno = 0 AND a.coll = 'BINARY'\n"
                     "  AND (a.name = 'start_time' COLLATE NOCASE\n"
                     "       OR (a.name = 'app_name' COLLATE NOCASE AND EXISTS (\n"
                     "           SELECT 1 FROM pragma_index_xinfo(l.name) AS b\n"
                     "           WHERE b.seqno = 1 AND b.name = 'start_time' COLLATE NOCASE AND b.coll = 'BINARY')))")
            .value_or(0);
    indexed = index > 0;
    startIndexed = index == 2;
    // The largest rowid stands in for the table's size (found in one
    // descent; a table without rowids keeps the minimum).
    tableRows = indexed ? firstInteger(db, "SELECT max(rowid) FROM usage").value_or(0) : 0;
  }

  static bool binaryCollation(sqlite3* db, const char* column) {
    const char* collation = nullptr;
    return sqlite3_table_column_metadata(db, "main", "usage", column, nullptr, &collation, nullptr, nullptr,
                                         nullptr) == SQLITE_OK &&
           collation != nullptr && sqlite3_stricmp(collation, "BINARY") == 0;
  }

  bool covers(std::string_view from, std::string_view to) const {
    return set && (wholeTable || (bytesOf(lo.get()) <= from && to <= bytesOf(hi.get())));
  }

  // Reads the whole table, or the stretch widened to hold [from, to), in one
  // pass into `*out`, kept here too while the version is known. Keys that
  // are not text are looked up, so left out. IS TRUE (same rows) keeps the
  // planner from an index: one pass beats fetching most rows by an index.
  int read(sqlite3* db, sqlite3_value* from, sqlite3_value* to, std::shared_ptr<const TwinSet>* out) {
    // The kept set is let go first: the new one may be as large.
    set.reset();
    if (!wholeTable && (!lo || bytesOf(from) < bytesOf(lo.get()))) lo.reset(sqlite3_value_dup(from));
    if (!wholeTable && (!hi || bytesOf(hi.get()) < bytesOf(to))) hi.reset(sqlite3_value_dup(to));
    if (!wholeTable && (!lo || !hi)) return SQLITE_NOMEM;
    std::shared_ptr<TwinSet> fresh;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db,
                                "SELECT (metadata_hash = 'direct_observation') IS TRUE, app_name, start_time\n"
                                "FROM usage WHERE ?3 OR (start_time >= ?1 AND start_time < ?2) IS TRUE",
                                -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      if (!wholeTable) sqlite3_bind_value(s, 1, lo.get());
      if (!wholeTable) sqlite3_bind_value(s, 2, hi.get());
      sqlite3_bind_int(s, 3, wholeTable);
      try {
        fresh = std::make_shared<TwinSet>();
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
          sqlite3_value* app = sqlite3_column_value(s, 1);
          sqlite3_value* start = sqlite3_column_value(s, 2);
          if (sqlite3_value_type(app) != SQLITE_TEXT || sqlite3_value_type(start) != SQLITE_TEXT) continue;
          fresh->add(bytesOf(app), bytesOf(start), sqlite3_column_int(s, 0) != 0);
        }
        if (rc == SQLITE_DONE) fresh->finish();
      } catch (const std::bad_alloc&) {
        rc = SQLITE_NOMEM;
      }
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_OK) return rc;
    if (dataVersion >= 0) set = fresh;
    *out = std::move(fresh);
    return SQLITE_OK;
  }
};

namespace {

// One call site of one statement, over one range. Its methods return SQLite
// result codes.
class TwinState {
 public:
  TwinState(sqlite3* db, DirectTwins* conn, sqlite3_value* lo, sqlite3_value* hi)
      : db_(db), conn_(conn), lo_(sqlite3_value_dup(lo)), hi_(sqlite3_value_dup(hi)) {}
  ~TwinState() {
    sqlite3_finalize(lookup_);
    sqlite3_value_free(lo_);
    sqlite3_value_free(hi_);
  }
  TwinState(const TwinState&) = delete;
  TwinState& operator=(const TwinState&) = delete;

  int prepare() {
    if (lo_ == nullptr || hi_ == nullptr) return SQLITE_NOMEM;
    // Only text bounds compare as bytes; other ranges are looked up.
    if (sqlite3_value_type(lo_) != SQLITE_TEXT || sqlite3_value_type(hi_) != SQLITE_TEXT) return SQLITE_OK;
    const int64_t version = firstInteger(db_, "PRAGMA main.data_version").value_or(-1);
    if (version < 0 || version != conn_->dataVersion) conn_->learn(db_, version);
    bytewise_ = conn_->bytewise;
    lookupsBeforeSet_ =
        conn_->indexed ? std::max<int64_t>(kMinLookupsBeforeSet, conn_->tableRows / kRowReadsPerLookup) : 0;
    if (conn_->covers(bytesOf(lo_), bytesOf(hi_))) set_ = conn_->set;
    return SQLITE_OK;
  }

  int answer(sqlite3_value* app, sqlite3_value* start, bool* twin) {
    *twin = false;
    if (bytewise_ && sqlite3_value_type(app) == SQLITE_TEXT && sqlite3_value_type(start) == SQLITE_TEXT) {
      // A twin has this row's start_time, so it lies in the range exactly
      // when this row does: the set need not depend on the range.
      const std::string_view s = bytesOf(start);
      if (s < bytesOf(lo_) || s >= bytesOf(hi_)) return SQLITE_OK;
      // After a few thousand lookups: if the range holds half the table or
      // more (counted on the index, only that far), the pass is made now.
      // A statement that stops early never pays for the count.
      if (!set_ && conn_->startIndexed && lookups_ == kMinLookupsBeforeSet && lookupsBeforeSet_ > lookups_ &&
          conn_->tableRows >= 4 * kMinLookupsBeforeSet &&
          firstInteger(db_,
                       "SELECT count(*) FROM (\n"
                       "  SELECT 1 FROM usage WHERE start_time >= ?1 AND start_time < ?2 LIMIT ?3)",
                       lo_, hi_, conn_->tableRows / 2)
                  .value_or(0) >= conn_->tableRows / 2) {
        lookupsBeforeSet_ = lookups_;
      }
      if (!set_ && lookups_ >= lookupsBeforeSet_) {
        // Another call site of the statement may have read it meanwhile.
        if (conn_->covers(bytesOf(lo_), bytesOf(hi_))) set_ = conn_->set;
        else if (int rc = conn_->read(db_, lo_, hi_, &set_); rc != SQLITE_OK) return rc;
      }
      if (set_) {
        *twin = set_->hasTwin(bytesOf(app), s, scratch_);
        return SQLITE_OK;
      }
    }
    ++lookups_;
    return lookUp(app, start, twin);
  }

 private:
  // IS TRUE (same rows) makes the planner search an (app_name, start_time)
  // index by both equalities rather than by app_name and the range.
  int lookUp(sqlite3_value* app, sqlite3_value* start, bool* twin) {
    if (lookup_ == nullptr) {
      const int rc = sqlite3_prepare_v2(db_,
                                        "SELECT 1 FROM usage WHERE app_name = ?1 AND start_time = ?2\n"
                                        "  AND metadata_hash = 'direct_observation'\n"
                                        "  AND (start_time >= ?3 AND start_time < ?4) IS TRUE LIMIT 1",
                                        -1, &lookup_, nullptr);
      if (rc != SQLITE_OK) return rc;
      sqlite3_bind_value(lookup_, 3, lo_);
      sqlite3_bind_value(lookup_, 4, hi_);
    }
    sqlite3_bind_value(lookup_, 1, app);
    sqlite3_bind_value(lookup_, 2, start);
    const int rc = sqlite3_step(lookup_);
    sqlite3_reset(lookup_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    *twin = rc == SQLITE_ROW;
    return SQLITE_OK;
  }

  sqlite3* db_;
  DirectTwins* conn_;
  sqlite3_value* lo_;
  sqlite3_value* hi_;
  bool bytewise_ = false;
  int64_t lookups_ = 0;
  int64_t lookupsBeforeSet_ = kMinLookupsBeforeSet;
  std::shared_ptr<const TwinSet> set_;  // once read (or found on the connection)
  std::string scratch_;
  sqlite3_stmt* lookup_ = nullptr;
};

void destroyState(void* p) { delete static_cast<TwinState*>(p); }

void directTwin(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // NULL equals nothing.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  sqlite3* db = sqlite3_context_db_handle(ctx);
  // The state hangs off the range-start argument: SQLite keeps it for as long
  // as that argument stays the same, i.e. for the run of the statement when
  // it is a bound parameter, and drops it on reset.
  auto* state = static_cast<TwinState*>(sqlite3_get_auxdata(ctx, 2));
  std::unique_ptr<TwinState> fresh;
  bool twin = false;
  int rc = SQLITE_OK;
  try {
    if (state == nullptr) {
      fresh = std::make_unique<TwinState>(db, static_cast<DirectTwins*>(sqlite3_user_data(ctx)), argv[2], argv[3]);
      state = fresh.get();
      rc = state->prepare();
      if (rc != SQLITE_OK) fresh.reset();
    }
    if (rc == SQLITE_OK) rc = state->answer(argv[0], argv[1], &twin);
  } catch (const std::bad_alloc&) {
    rc = SQLITE_NOMEM;
  }
  if (rc == SQLITE_NOMEM) {
    sqlite3_result_error_nomem(ctx);
  } else if (rc != SQLITE_OK) {
    // The nested statement's error and code (an interruption stays one).
    sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
    sqlite3_result_error_code(ctx, rc);
  } else {
    sqlite3_result_int(ctx, twin ? 1 : 0);
  }
  // Last, since SQLite may destroy the state before this returns.
  if (fresh) sqlite3_set_auxdata(ctx, 2, fresh.release(), &destroyState);
}

}  // namespace

DirectTwins* registerDirectTwinFunction(sqlite3* db, bool wholeTable) {
  auto* twins = new (std::nothrow) DirectTwins;
  if (twins == nullptr) return nullptr;
  twins->wholeTable = wholeTable;
  // SQLite calls the destructor also when registering fails.
  const int rc = sqlite3_create_function_v2(db, kDirectTwinFunction, 4, SQLITE_UTF8 | SQLITE_DIRECTONLY, twins,
                                            &directTwin, nullptr, nullptr,
                                            [](void* p) { delete static_cast<DirectTwins*>(p); });
  return rc == SQLITE_OK ? twins : nullptr;
}

int readDirectTwinSet(sqlite3* db, DirectTwins* twins) {
  if (twins == nullptr || !twins->wholeTable) return SQLITE_OK;
  // Without a version, nothing read now could be kept for later.
  const int64_t version = firstInteger(db, "PRAGMA main.data_version").value_or(-1);
  if (version < 0) return SQLITE_OK;
  if (version != twins->dataVersion) twins->learn(db, version);
  if (twins->set || !twins->bytewise) return SQLITE_OK;
  std::shared_ptr<const TwinSet> set;
  return twins->read(db, nullptr, nullptr, &set);
}

void setWholeTableSets(DirectTwins* twins, bool wholeTable) {
  if (twins == nullptr || twins->wholeTable == wholeTable) return;
  twins->set.reset();
  twins->lo.reset();
  twins->hi.reset();
  twins->wholeTable = wholeTable;
}

}  // namespace velk::db
