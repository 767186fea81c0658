#include "db/twins.h"

#include <sqlite3.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// On an indexed table, rows are looked up one by one until they have cost
// about what reading the whole table once costs (a lookup costs roughly
// eight row reads of a scan; at least a few thousand lookups); then the
// range is read into the hash set. Short ranges and statements that stop
// early never pay for the scan, and a long range pays at most about twice
// what the better of the two ways would have cost.
constexpr int64_t kMinLookupsBeforeSet = 4096;
constexpr int64_t kRowReadsPerLookup = 8;

// Memory for the set's big arrays. Filling a table of tens of megabytes at
// random touches a new page with nearly every insertion at first; where the
// system offers transparent huge pages on request, asking for them cuts
// those page faults (and the TLB misses of every later probe) many times.
void* allocateLarge(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kHugePage = size_t{2} << 20;
  if (bytes >= kHugePage) {
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
    return p;
  }
#endif
  return std::malloc(bytes);
}

template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(size_t n) {
    if (void* p = allocateLarge(n * sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, size_t) { std::free(p); }
  bool operator==(const LargeAllocator&) const { return true; }
};

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

struct Key {
  std::string_view app, start;
  bool operator==(const Key&) const = default;
};

uint64_t hashOf(const Key& k) {
  const uint64_t a = std::hash<std::string_view>{}(k.app);
  const uint64_t b = std::hash<std::string_view>{}(k.start);
  uint64_t h = a * 0x9e3779b97f4a7c15ull ^ b;
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  return h;
}

// Keys packed into blocks that never move: no allocation per key and no
// copying. A key is stored as [u32 app length][u32 start length][app][start].
class KeyArena {
 public:
  const char* store(const Key& k) {
    const size_t need = 8 + k.app.size() + k.start.size();
    if (blocks_.empty() || used_ + need > blockSize_) {
      blockSize_ = std::max(kBlockSize, need);
      blocks_.emplace_back(static_cast<char*>(allocateLarge(blockSize_)));
      if (blocks_.back() == nullptr) {
        blocks_.pop_back();
        throw std::bad_alloc();
      }
      used_ = 0;
    }
    char* p = blocks_.back().get() + used_;
    const uint32_t lengths[2] = {static_cast<uint32_t>(k.app.size()), static_cast<uint32_t>(k.start.size())};
    std::memcpy(p, lengths, 8);
    if (!k.app.empty()) std::memcpy(p + 8, k.app.data(), k.app.size());
    if (!k.start.empty()) std::memcpy(p + 8 + k.app.size(), k.start.data(), k.start.size());
    used_ += need;
    return p;
  }

  static Key at(const char* p) {
    uint32_t lengths[2];
    std::memcpy(lengths, p, 8);
    return {std::string_view(p + 8, lengths[0]), std::string_view(p + 8 + lengths[0], lengths[1])};
  }

 private:
  static constexpr size_t kBlockSize = size_t{2} << 20;
  std::vector<std::unique_ptr<char, FreeDeleter>> blocks_;
  size_t blockSize_ = 0;
  size_t used_ = 0;
};

// The answer for one range: the exact (app_name, start_time) keys of the
// range's rows that are not direct observations (the only rows ever asked
// about), each flagged when a direct observation of the range has the same
// key. Kept to that side because it is the smaller one (a fifth of the rows
// in a typical history): its table stays small enough for the processor's
// caches while every direct observation is checked against it.
//
// An open-addressing table of (hash, key) slots; the full hash in the slot
// means a key is read only on a true match, and growing never reads keys.
class TwinSet {
 public:
  void addAsked(const Key& k) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const uint64_t h = hashOf(k) & kHashBits;
    Slot& s = slots_[slotFor(k, h)];
    if (s.key != nullptr) return;
    s = Slot{h, keys_.store(k)};
    ++size_;
  }

  // Flags the key if it is one asked about; false if it is not.
  bool flagTwin(const Key& k, uint64_t h) {
    if (slots_.empty()) return false;
    Slot& s = slots_[slotFor(k, h & kHashBits)];
    if (s.key == nullptr) return false;
    s.hash |= kTwinFlag;
    return true;
  }

  bool hasTwin(const Key& k) const {
    if (slots_.empty()) return false;
    const Slot& s = slots_[slotFor(k, hashOf(k) & kHashBits)];
    return s.key != nullptr && (s.hash & kTwinFlag) != 0;
  }

 private:
  struct Slot {
    uint64_t hash = 0;          // kHashBits of the key's hash, and kTwinFlag
    const char* key = nullptr;  // nullptr: empty
  };
  static constexpr uint64_t kTwinFlag = uint64_t{1} << 63;
  static constexpr uint64_t kHashBits = ~kTwinFlag;

  // The key's slot, or the empty slot where it would go. The table is never
  // empty here and never full (grown at half).
  size_t slotFor(const Key& k, uint64_t h) const {
    size_t i = h & mask();
    for (; slots_[i].key != nullptr; i = (i + 1) & mask()) {
      if ((slots_[i].hash & kHashBits) == h && KeyArena::at(slots_[i].key) == k) break;
    }
    return i;
  }
  size_t mask() const { return slots_.size() - 1; }

  void grow() {
    std::vector<Slot, LargeAllocator<Slot>> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    for (const Slot& slot : old) {
      if (slot.key == nullptr) continue;
      size_t i = slot.hash & kHashBits & mask();
      while (slots_[i].key != nullptr) i = (i + 1) & mask();
      slots_[i] = slot;
    }
  }

  KeyArena keys_;
  std::vector<Slot, LargeAllocator<Slot>> slots_;
  size_t size_ = 0;
};

// A value's bytes as stored (TEXT is not converted), which is what BINARY
// collation compares.
std::string_view bytesOf(sqlite3_value* v) {
  const void* p = sqlite3_value_blob(v);
  const int n = sqlite3_value_bytes(v);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
}

// Fails the function call with the nested statement's error, keeping its
// code, so that an interruption stays an interruption.
void failWith(sqlite3_context* ctx, sqlite3* db, int rc) {
  sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
  sqlite3_result_error_code(ctx, rc);
}

// The last set read on a connection, for the next statement over the same
// range (a tool often runs several). Valid while the database is unchanged:
// PRAGMA data_version moves whenever another connection commits, and this
// connection writes nothing.
struct SetCache {
  std::string lo, hi;
  int64_t dataVersion = -1;
  std::shared_ptr<const TwinSet> set;
};

class TwinState {
 public:
  TwinState(sqlite3* db, SetCache* cache, sqlite3_value* lo, sqlite3_value* hi)
      : db_(db), cache_(cache), lo_(sqlite3_value_dup(lo)), hi_(sqlite3_value_dup(hi)) {}
  ~TwinState() {
    sqlite3_finalize(lookup_);
    sqlite3_value_free(lo_);
    sqlite3_value_free(hi_);
  }
  TwinState(const TwinState&) = delete;
  TwinState& operator=(const TwinState&) = delete;

  // Learns how the table can be searched. What it cannot learn (a probe
  // statement failing) only makes it choose a slower way. Returns an SQLite
  // result code.
  int prepare() {
    if (lo_ == nullptr || hi_ == nullptr) return SQLITE_NOMEM;
    hashable_ = sqlite3_value_type(lo_) == SQLITE_TEXT && sqlite3_value_type(hi_) == SQLITE_TEXT &&
                binaryCollation("app_name") && binaryCollation("start_time");
    if (hashable_) dataVersion_ = firstInteger("PRAGMA main.data_version").value_or(-1);
    if (dataVersion_ >= 0 && cache_->set && cache_->dataVersion == dataVersion_ &&
        cache_->lo == bytesOf(lo_) && cache_->hi == bytesOf(hi_)) {
      set_ = cache_->set;
      return SQLITE_OK;
    }
    // A complete (not partial) index with BINARY keys that starts with
    // start_time (2), or else one with app_name and then start_time (1).
    const int64_t index = firstInteger(
        "SELECT max(CASE WHEN a.name = 'start_time' COLLATE NOCASE THEN 2 ELSE 1 END)\n"
        "FROM pragma_index_list('usage') AS l, pragma_index_xinfo(l.name) AS a\n"
        "WHERE l.partial = 0 AND a.seqno = 0 AND a.coll = 'BINARY'\n"
        "  AND (a.name = 'start_time' COLLATE NOCASE\n"
        "       OR (a.name = 'app_name' COLLATE NOCASE AND EXISTS (\n"
        "           SELECT 1 FROM pragma_index_xinfo(l.name) AS b\n"
        "           WHERE b.seqno = 1 AND b.name = 'start_time' COLLATE NOCASE AND b.coll = 'BINARY')))")
                              .value_or(0);
    indexed_ = index > 0;
    if (!indexed_) return SQLITE_OK;
    // The largest rowid stands in for the table's size (found in one
    // descent; a table without rowids keeps the minimum).
    tableRows_ = firstInteger("SELECT max(rowid) FROM usage").value_or(0);
    lookupsBeforeSet_ = std::max<int64_t>(kMinLookupsBeforeSet, tableRows_ / kRowReadsPerLookup);
    startIndexed_ = index == 2;
    return SQLITE_OK;
  }

  // Sets *twin; returns an SQLite result code.
  int answer(sqlite3_value* app, sqlite3_value* start, bool* twin) {
    const bool textKeys = sqlite3_value_type(app) == SQLITE_TEXT && sqlite3_value_type(start) == SQLITE_TEXT;
    // A few thousand rows have asked, so the statement reads a good part of
    // the range: if that holds half the table or more (counted on the
    // index, and only that far), its lookups would cost more than the pass,
    // which is made now. A statement that stops early (the latest sessions)
    // never gets here and never pays for the count.
    if (hashable_ && startIndexed_ && lookups_ == kMinLookupsBeforeSet && lookupsBeforeSet_ > lookups_ &&
        tableRows_ >= 4 * kMinLookupsBeforeSet && rangeHoldsAtLeast(tableRows_ / 2)) {
      lookupsBeforeSet_ = lookups_;
    }
    if (hashable_ && textKeys && (set_ || !indexed_ || lookups_ >= lookupsBeforeSet_)) {
      if (!set_) {
        if (int rc = build(); rc != SQLITE_OK) return rc;
      }
      *twin = set_->hasTwin(Key{bytesOf(app), bytesOf(start)});
      return SQLITE_OK;
    }
    ++lookups_;
    return lookUp(app, start, twin);
  }

 private:
  // Also false when main holds no usage table: the name would then resolve
  // to an attached database, whose changes data_version of main misses.
  bool binaryCollation(const char* column) const {
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db_, "main", "usage", column, nullptr, &collation, nullptr, nullptr,
                                      nullptr) != SQLITE_OK) {
      return false;
    }
    return collation != nullptr && sqlite3_stricmp(collation, "BINARY") == 0;
  }

  // Whether the range holds at least n rows: counted on the start_time
  // index, and no further than n.
  bool rangeHoldsAtLeast(int64_t n) const {
    sqlite3_stmt* s = nullptr;
    bool holds = false;
    if (sqlite3_prepare_v2(db_,
                           "SELECT count(*) FROM (\n"
                           "  SELECT 1 FROM usage WHERE start_time >= ?1 AND start_time < ?2 LIMIT ?3)",
                           -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_value(s, 1, lo_);
      sqlite3_bind_value(s, 2, hi_);
      sqlite3_bind_int64(s, 3, n);
      holds = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int64(s, 0) >= n;
    }
    sqlite3_finalize(s);
    return holds;
  }

  // The first column of the first row of a fixed statement, if it is an
  // integer.
  std::optional<int64_t> firstInteger(const char* sql) const {
    sqlite3_stmt* s = nullptr;
    std::optional<int64_t> value;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
        sqlite3_column_type(s, 0) == SQLITE_INTEGER) {
      value = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
    return value;
  }

  // The range's rows, read in one pass. Rows whose keys are not text can
  // only equal keys that are not text either, and those are looked up by
  // statement, so they are left out. A direct observation met before the
  // rows it twins is put aside (its key, in arrival order) and checked once
  // the pass is over. The range test is wrapped in IS TRUE (same rows) so
  // that the planner cannot use an index for it: the set is read only for
  // long ranges, where one pass over the table beats fetching most of its
  // rows through an index.
  int build() {
    // The cached set is let go first: the new one may be as large.
    cache_->set.reset();
    auto set = std::make_shared<TwinSet>();
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_,
                                "SELECT (metadata_hash = 'direct_observation') IS TRUE, app_name, start_time\n"
                                "FROM usage WHERE (start_time >= ?1 AND start_time < ?2) IS TRUE",
                                -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_value(s, 1, lo_);
      sqlite3_bind_value(s, 2, hi_);
      try {
        KeyArena asideKeys;
        std::vector<std::pair<uint64_t, const char*>, LargeAllocator<std::pair<uint64_t, const char*>>> aside;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
          sqlite3_value* app = sqlite3_column_value(s, 1);
          sqlite3_value* start = sqlite3_column_value(s, 2);
          if (sqlite3_value_type(app) != SQLITE_TEXT || sqlite3_value_type(start) != SQLITE_TEXT) continue;
          const Key key{bytesOf(app), bytesOf(start)};
          if (sqlite3_column_int(s, 0) == 0) {
            set->addAsked(key);
          } else if (const uint64_t h = hashOf(key); !set->flagTwin(key, h)) {
            aside.emplace_back(h, asideKeys.store(key));
          }
        }
        if (rc == SQLITE_DONE) {
          for (const auto& [h, k] : aside) set->flagTwin(KeyArena::at(k), h);
        }
      } catch (const std::bad_alloc&) {
        rc = SQLITE_NOMEM;
      }
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_OK) return rc;
    set_ = std::move(set);
    if (dataVersion_ < 0) return SQLITE_OK;
    try {
      *cache_ = SetCache{std::string(bytesOf(lo_)), std::string(bytesOf(hi_)), dataVersion_, set_};
    } catch (const std::bad_alloc&) {
      cache_->set.reset();  // only a missed saving
    }
    return SQLITE_OK;
  }

  // The range test is wrapped in IS TRUE (same rows) so that the planner
  // searches an (app_name, start_time) index by both equalities rather than
  // by app_name and the range.
  int lookUp(sqlite3_value* app, sqlite3_value* start, bool* twin) {
    if (lookup_ == nullptr) {
      const int rc = sqlite3_prepare_v2(db_,
                                        "SELECT 1 FROM usage\n"
                                        "WHERE app_name = ?1 AND start_time = ?2\n"
                                        "  AND metadata_hash = 'direct_observation'\n"
                                        "  AND (start_time >= ?3 AND start_time < ?4) IS TRUE\n"
                                        "LIMIT 1",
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
  SetCache* cache_;
  sqlite3_value* lo_;
  sqlite3_value* hi_;
  bool hashable_ = false;
  bool indexed_ = false;
  bool startIndexed_ = false;
  int64_t tableRows_ = 0;
  int64_t lookups_ = 0;
  int64_t lookupsBeforeSet_ = kMinLookupsBeforeSet;
  int64_t dataVersion_ = -1;
  std::shared_ptr<const TwinSet> set_;  // once read (or found in the cache)
  sqlite3_stmt* lookup_ = nullptr;
};

void destroyState(void* p) { delete static_cast<TwinState*>(p); }

void directTwin(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* app = argv[0];
  sqlite3_value* start = argv[1];
  // NULL equals nothing.
  if (sqlite3_value_type(app) == SQLITE_NULL || sqlite3_value_type(start) == SQLITE_NULL) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  sqlite3* db = sqlite3_context_db_handle(ctx);
  // The state hangs off the range-start argument: SQLite keeps it for as long
  // as that argument stays the same, i.e. for the run of the statement when
  // it is a bound parameter, and drops it on reset.
  auto* state = static_cast<TwinState*>(sqlite3_get_auxdata(ctx, 2));
  const bool fresh = state == nullptr;
  if (fresh) {
    state = new (std::nothrow) TwinState(db, static_cast<SetCache*>(sqlite3_user_data(ctx)), argv[2], argv[3]);
    if (state == nullptr) {
      sqlite3_result_error_nomem(ctx);
      return;
    }
    if (int rc = state->prepare(); rc != SQLITE_OK) {
      failWith(ctx, db, rc);
      delete state;
      return;
    }
  }
  bool twin = false;
  int rc = SQLITE_OK;
  try {
    rc = state->answer(app, start, &twin);
  } catch (const std::bad_alloc&) {
    rc = SQLITE_NOMEM;
  }
  if (rc == SQLITE_NOMEM) {
    sqlite3_result_error_nomem(ctx);
  } else if (rc != SQLITE_OK) {
    failWith(ctx, db, rc);
  } else {
    sqlite3_result_int(ctx, twin ? 1 : 0);
  }
  // Last, since SQLite may destroy the state before this returns.
  if (fresh) sqlite3_set_auxdata(ctx, 2, state, &destroyState);
}

}  // namespace

int registerDirectTwinFunction(sqlite3* db) {
  auto* cache = new (std::nothrow) SetCache;
  if (cache == nullptr) return SQLITE_NOMEM;
  // SQLite calls the destructor also when registering fails.
  return sqlite3_create_function_v2(db, kDirectTwinFunction, 4, SQLITE_UTF8 | SQLITE_DIRECTONLY, cache, &directTwin,
                                    nullptr, nullptr, [](void* p) { delete static_cast<SetCache*>(p); });
}

}  // namespace velk::db
