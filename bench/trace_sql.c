/* Statement trace for the benchmark, loaded with LD_PRELOAD into velk-mcp.
 *
 * Every connection the program opens gets a profile callback that appends
 * each finished statement to the file named by VELK_BENCH_TRACE: one header
 * line "-- <nanoseconds>" followed by the statement with its bound values
 * written in (sqlite3_expanded_sql), then a line ";". The benchmark uses the
 * texts to derive each tool's floor statements and the times to split a
 * call's wall time into SQL and everything else. Statements run from inside
 * another statement are left out.
 *
 * Build: cc -shared -fPIC -O2 -o trace_sql.so trace_sql.c -ldl -lsqlite3
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*open_fn)(const char*, sqlite3**, int, const char*);

/* Whether another statement of the connection is still running: then this
 * one ran inside it (the duplicate-condition function looks rows up with
 * statements of its own), and its time is already part of the outer one's. */
static int is_nested(sqlite3_stmt* stmt) {
  sqlite3* db = sqlite3_db_handle(stmt);
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, NULL); s != NULL; s = sqlite3_next_stmt(db, s)) {
    if (s != stmt && sqlite3_stmt_busy(s)) return 1;
  }
  return 0;
}

static int on_profile(unsigned kind, void* ctx, void* stmt, void* ns) {
  (void)ctx;
  if (kind != SQLITE_TRACE_PROFILE) return 0;
  if (is_nested((sqlite3_stmt*)stmt)) return 0;
  const char* path = getenv("VELK_BENCH_TRACE");
  if (path == NULL || *path == '\0') return 0;
  FILE* f = fopen(path, "a");
  if (f == NULL) return 0;
  char* sql = sqlite3_expanded_sql((sqlite3_stmt*)stmt);
  fprintf(f, "-- %lld\n%s\n;\n", (long long)*(sqlite3_int64*)ns, sql ? sql : "");
  sqlite3_free(sql);
  fclose(f);
  return 0;
}

int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
  static open_fn real = NULL;
  if (real == NULL) real = (open_fn)dlsym(RTLD_NEXT, "sqlite3_open_v2");
  const int rc = real(filename, db, flags, vfs);
  if (rc == SQLITE_OK && db != NULL && *db != NULL) {
    sqlite3_trace_v2(*db, SQLITE_TRACE_PROFILE, on_profile, NULL);
  }
  return rc;
}
