-- Floors of one benchmark run (bench/run.sh of 2026-12-16: the five-year
-- history with the start_time index, and the input-tracking folder).
--
-- For every tool call: the statements the call ran, as recorded from inside
-- velk-mcp with their bound values written in, with the duplicate condition
-- cut out; run by the sqlite3 shell against the same folder, they are the
-- call's floor. bench/run.sh derives them anew on every run, for every index
-- variant (build-bench/bench-results/<run>/floors.sql), so they follow the
-- tools' statements as those change; this copy is for reading. Ranges that
-- start at the present moment carry the time of that run.

-- get_schema (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT name FROM cat.sqlite_master WHERE type='table' AND name='app_category_map'
;
-- get_range_totals (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT stream_type, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-12-09T09:53:13' AND start_time < '2026-12-17T00:00:00'

GROUP BY stream_type
ORDER BY total_seconds DESC
;
-- get_range_totals (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT stream_type, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY stream_type
ORDER BY total_seconds DESC
;
-- get_today (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT stream_type, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-12-16T00:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY stream_type
;
SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-12-16T00:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY app_name
ORDER BY total_seconds DESC
LIMIT 20
;
-- get_top_apps (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-12-09T09:53:21' AND start_time < '2026-12-17T00:00:00' GROUP BY app_name ORDER BY total_seconds DESC LIMIT 25
;
-- get_top_apps (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' GROUP BY app_name ORDER BY total_seconds DESC LIMIT 25
;
-- get_top_categories (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT name FROM cat.sqlite_master WHERE type='table' AND name='app_category_map'
;
SELECT COALESCE(m.category, 'Uncategorized') AS category,
       SUM(u.duration_seconds) AS total_seconds,
       COUNT(*) AS session_count,
       COUNT(DISTINCT u.app_name) AS app_count
FROM usage u
LEFT JOIN cat.app_category_map m ON u.app_name = m.app_name
WHERE u.start_time >= '2026-12-09T09:53:29' AND u.start_time < '2026-12-17T00:00:00'

GROUP BY category
ORDER BY total_seconds DESC
LIMIT 20
;
-- get_top_categories (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT name FROM cat.sqlite_master WHERE type='table' AND name='app_category_map'
;
SELECT COALESCE(m.category, 'Uncategorized') AS category,
       SUM(u.duration_seconds) AS total_seconds,
       COUNT(*) AS session_count,
       COUNT(DISTINCT u.app_name) AS app_count
FROM usage u
LEFT JOIN cat.app_category_map m ON u.app_name = m.app_name
WHERE u.start_time >= '1970-01-01T01:00:00' AND u.start_time < '2026-12-17T00:00:00'

GROUP BY category
ORDER BY total_seconds DESC
LIMIT 20
;
-- get_sessions (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name, duration_seconds, start_time, stream_type, device_id, metadata_hash
FROM usage
WHERE start_time >= '2026-12-15T09:53:39' AND start_time < '2026-12-17T00:00:00' ORDER BY start_time DESC LIMIT 500
;
-- get_sessions (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name, duration_seconds, start_time, stream_type, device_id, metadata_hash
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' ORDER BY start_time DESC LIMIT 500
;
-- get_hourly_distribution (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT CAST(strftime('%H', start_time) AS INTEGER) AS hour,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-12-09T09:53:48' AND start_time < '2026-12-17T00:00:00' GROUP BY hour ORDER BY hour
;
-- get_hourly_distribution (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT CAST(strftime('%H', start_time) AS INTEGER) AS hour,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' GROUP BY hour ORDER BY hour
;
-- get_daily_trend (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT date(start_time) AS day,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-11-16T09:53:56' AND start_time < '2026-12-17T00:00:00' GROUP BY day ORDER BY day
;
-- get_daily_trend (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT date(start_time) AS day,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' GROUP BY day ORDER BY day
;
-- get_weekday_breakdown (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT CAST(strftime('%w', start_time) AS INTEGER) AS weekday,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count,
       COUNT(DISTINCT date(start_time)) AS days_observed
FROM usage
WHERE start_time >= '2026-11-16T09:54:05' AND start_time < '2026-12-17T00:00:00'

GROUP BY weekday
ORDER BY weekday
;
-- get_weekday_breakdown (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT CAST(strftime('%w', start_time) AS INTEGER) AS weekday,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count,
       COUNT(DISTINCT date(start_time)) AS days_observed
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY weekday
ORDER BY weekday
;
-- get_app_detail (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name FROM usage WHERE app_name = 'com.apple.Music' LIMIT 1
;
SELECT SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count,
       MIN(start_time) AS first_seen,
       MAX(start_time) AS last_seen,
       MAX(duration_seconds) AS longest_session
FROM usage
WHERE app_name = 'com.apple.Music' AND start_time >= '2026-11-16T09:54:14' AND start_time < '2026-12-17T00:00:00'

;
SELECT date(start_time) AS day, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE app_name = 'com.apple.Music' AND start_time >= '2026-11-16T09:54:14' AND start_time < '2026-12-17T00:00:00'

GROUP BY day ORDER BY day
;
SELECT CAST(strftime('%H', start_time) AS INTEGER) AS hour, SUM(duration_seconds) AS total_seconds
FROM usage
WHERE app_name = 'com.apple.Music' AND start_time >= '2026-11-16T09:54:14' AND start_time < '2026-12-17T00:00:00'

GROUP BY hour ORDER BY hour
;
SELECT duration_seconds, start_time, stream_type
FROM usage
WHERE app_name = 'com.apple.Music' AND start_time >= '2026-11-16T09:54:14' AND start_time < '2026-12-17T00:00:00'

ORDER BY duration_seconds DESC LIMIT 10
;
SELECT name FROM cat.sqlite_master WHERE type='table' AND name='app_category_map'
;
SELECT category FROM cat.app_category_map WHERE app_name = 'com.apple.Music'
;
-- get_app_detail (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name FROM usage WHERE app_name = 'com.apple.Music' LIMIT 1
;
SELECT SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count,
       MIN(start_time) AS first_seen,
       MAX(start_time) AS last_seen,
       MAX(duration_seconds) AS longest_session
FROM usage
WHERE app_name = 'com.apple.Music' AND start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

;
SELECT date(start_time) AS day, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE app_name = 'com.apple.Music' AND start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY day ORDER BY day
;
SELECT CAST(strftime('%H', start_time) AS INTEGER) AS hour, SUM(duration_seconds) AS total_seconds
FROM usage
WHERE app_name = 'com.apple.Music' AND start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY hour ORDER BY hour
;
SELECT duration_seconds, start_time, stream_type
FROM usage
WHERE app_name = 'com.apple.Music' AND start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

ORDER BY duration_seconds DESC LIMIT 10
;
SELECT name FROM cat.sqlite_master WHERE type='table' AND name='app_category_map'
;
SELECT category FROM cat.app_category_map WHERE app_name = 'com.apple.Music'
;
-- get_web_usage (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE stream_type = 'web_usage' AND start_time >= '2026-12-09T09:54:34' AND start_time < '2026-12-17T00:00:00'

GROUP BY app_name ORDER BY total_seconds DESC LIMIT 50
;
-- get_web_usage (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE stream_type = 'web_usage' AND start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY app_name ORDER BY total_seconds DESC LIMIT 50
;
-- get_media_usage (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE stream_type = 'media_usage' AND start_time >= '2026-12-09T09:54:39' AND start_time < '2026-12-17T00:00:00'

GROUP BY app_name ORDER BY total_seconds DESC LIMIT 50
;
-- get_media_usage (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE stream_type = 'media_usage' AND start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY app_name ORDER BY total_seconds DESC LIMIT 50
;
-- get_longest_sessions (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name, duration_seconds, start_time, stream_type
FROM usage
WHERE start_time >= '2026-11-16T09:54:44' AND start_time < '2026-12-17T00:00:00' ORDER BY duration_seconds DESC LIMIT 20
;
-- get_longest_sessions (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name, duration_seconds, start_time, stream_type
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' ORDER BY duration_seconds DESC LIMIT 20
;
-- get_session_buckets (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT
  CASE
    WHEN duration_seconds < 60 THEN '<1m'
    WHEN duration_seconds < 300 THEN '1-5m'
    WHEN duration_seconds < 900 THEN '5-15m'
    WHEN duration_seconds < 1800 THEN '15-30m'
    WHEN duration_seconds < 3600 THEN '30-60m'
    ELSE '60m+'
  END AS bucket,
  COUNT(*) AS session_count,
  SUM(duration_seconds) AS total_seconds
FROM usage
WHERE start_time >= '2026-12-09T09:54:50' AND start_time < '2026-12-17T00:00:00'

GROUP BY bucket
;
-- get_session_buckets (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT
  CASE
    WHEN duration_seconds < 60 THEN '<1m'
    WHEN duration_seconds < 300 THEN '1-5m'
    WHEN duration_seconds < 900 THEN '5-15m'
    WHEN duration_seconds < 1800 THEN '15-30m'
    WHEN duration_seconds < 3600 THEN '30-60m'
    ELSE '60m+'
  END AS bucket,
  COUNT(*) AS session_count,
  SUM(duration_seconds) AS total_seconds
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY bucket
;
-- get_focus_blocks (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT date(start_time) AS day, app_name, duration_seconds, start_time, stream_type
FROM usage
WHERE start_time >= '2026-12-09T09:54:57' AND start_time < '2026-12-17T00:00:00' AND duration_seconds >= 900.0

ORDER BY start_time
;
SELECT date(start_time) AS day,
       COUNT(*) AS focus_block_count,
       SUM(duration_seconds) AS total_focus_seconds
FROM usage
WHERE start_time >= '2026-12-09T09:54:57' AND start_time < '2026-12-17T00:00:00' AND duration_seconds >= 900.0

GROUP BY day ORDER BY day
;
-- get_focus_blocks (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT date(start_time) AS day, app_name, duration_seconds, start_time, stream_type
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' AND duration_seconds >= 900.0

ORDER BY start_time
;
SELECT date(start_time) AS day,
       COUNT(*) AS focus_block_count,
       SUM(duration_seconds) AS total_focus_seconds
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' AND duration_seconds >= 900.0

GROUP BY day ORDER BY day
;
-- get_context_switches (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT date(start_time) AS day, COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-12-09T09:55:05' AND start_time < '2026-12-17T00:00:00' AND stream_type = 'app_usage'

GROUP BY day ORDER BY day
;
-- get_context_switches (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT date(start_time) AS day, COUNT(*) AS session_count
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' AND stream_type = 'app_usage'

GROUP BY day ORDER BY day
;
-- get_app_transitions (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
WITH ordered AS (
  SELECT app_name, start_time,
         LAG(app_name) OVER (PARTITION BY date(start_time) ORDER BY start_time) AS prev_app
  FROM usage
  WHERE start_time >= '2026-12-09T09:55:13' AND start_time < '2026-12-17T00:00:00' AND stream_type = 'app_usage'
  
)
SELECT prev_app AS from_app, app_name AS to_app, COUNT(*) AS transition_count
FROM ordered
WHERE prev_app IS NOT NULL AND prev_app != app_name
GROUP BY from_app, to_app
ORDER BY transition_count DESC
LIMIT 25
;
-- get_app_transitions (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
WITH ordered AS (
  SELECT app_name, start_time,
         LAG(app_name) OVER (PARTITION BY date(start_time) ORDER BY start_time) AS prev_app
  FROM usage
  WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' AND stream_type = 'app_usage'
  
)
SELECT prev_app AS from_app, app_name AS to_app, COUNT(*) AS transition_count
FROM ordered
WHERE prev_app IS NOT NULL AND prev_app != app_name
GROUP BY from_app, to_app
ORDER BY transition_count DESC
LIMIT 25
;
-- get_devices (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT device_id,
       COUNT(*) AS session_count,
       SUM(duration_seconds) AS total_seconds,
       MIN(start_time) AS first_seen,
       MAX(start_time) AS last_seen
FROM usage
WHERE device_id IS NOT NULL
GROUP BY device_id
ORDER BY total_seconds DESC
;
-- get_stream_types (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT stream_type,
       COUNT(*) AS session_count,
       SUM(duration_seconds) AS total_seconds,
       MIN(start_time) AS first_seen,
       MAX(start_time) AS last_seen
FROM usage
GROUP BY stream_type
ORDER BY total_seconds DESC
;
-- get_category_mappings (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT name FROM cat.sqlite_master WHERE type='table' AND name='app_category_map'
;
SELECT app_name, category FROM cat.app_category_map ORDER BY app_name
;
-- compare_periods (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-12-09T09:55:52' AND start_time < '2026-12-17T00:00:00'

;
SELECT SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-12-02T09:55:52' AND start_time < '2026-12-09T09:55:52'

;
SELECT app_name, SUM(duration_seconds) AS total_seconds
FROM usage
WHERE start_time >= '2026-12-09T09:55:52' AND start_time < '2026-12-17T00:00:00'

GROUP BY app_name
;
SELECT app_name, SUM(duration_seconds) AS total_seconds
FROM usage
WHERE start_time >= '2026-12-02T09:55:52' AND start_time < '2026-12-09T09:55:52'

GROUP BY app_name
;
-- get_heatmap (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT CAST(strftime('%w', start_time) AS INTEGER) AS weekday,
       CAST(strftime('%H', start_time) AS INTEGER) AS hour,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-11-16T09:55:53' AND start_time < '2026-12-17T00:00:00' GROUP BY weekday, hour ORDER BY weekday, hour
;
-- get_heatmap (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT CAST(strftime('%w', start_time) AS INTEGER) AS weekday,
       CAST(strftime('%H', start_time) AS INTEGER) AS hour,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' GROUP BY weekday, hour ORDER BY weekday, hour
;
-- get_daily_app_breakdown (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
WITH ranked AS (
  SELECT date(start_time) AS day, app_name,
         SUM(duration_seconds) AS total_seconds,
         COUNT(*) AS session_count,
         ROW_NUMBER() OVER (
           PARTITION BY date(start_time)
           ORDER BY SUM(duration_seconds) DESC
         ) AS rank
  FROM usage
  WHERE start_time >= '2026-12-09T09:56:06' AND start_time < '2026-12-17T00:00:00'
  
  GROUP BY day, app_name
)
SELECT day, app_name, total_seconds, session_count, rank
FROM ranked
WHERE rank <= 5
ORDER BY day, rank
;
-- get_daily_app_breakdown (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
WITH ranked AS (
  SELECT date(start_time) AS day, app_name,
         SUM(duration_seconds) AS total_seconds,
         COUNT(*) AS session_count,
         ROW_NUMBER() OVER (
           PARTITION BY date(start_time)
           ORDER BY SUM(duration_seconds) DESC
         ) AS rank
  FROM usage
  WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'
  
  GROUP BY day, app_name
)
SELECT day, app_name, total_seconds, session_count, rank
FROM ranked
WHERE rank <= 5
ORDER BY day, rank
;
-- get_category_trend (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT name FROM cat.sqlite_master WHERE type='table' AND name='app_category_map'
;
SELECT date(u.start_time) AS day,
       COALESCE(m.category, 'Uncategorized') AS category,
       SUM(u.duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage u
LEFT JOIN cat.app_category_map m ON u.app_name = m.app_name
WHERE u.start_time >= '2026-11-16T09:56:19' AND u.start_time < '2026-12-17T00:00:00'

GROUP BY day, category
ORDER BY day, total_seconds DESC
;
-- get_category_trend (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT name FROM cat.sqlite_master WHERE type='table' AND name='app_category_map'
;
SELECT date(u.start_time) AS day,
       COALESCE(m.category, 'Uncategorized') AS category,
       SUM(u.duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage u
LEFT JOIN cat.app_category_map m ON u.app_name = m.app_name
WHERE u.start_time >= '1970-01-01T01:00:00' AND u.start_time < '2026-12-17T00:00:00'

GROUP BY day, category
ORDER BY day, total_seconds DESC
;
-- get_first_last_use (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT date(start_time) AS day,
       MIN(start_time) AS first_session,
       MAX(start_time) AS last_session,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-11-16T09:56:31' AND start_time < '2026-12-17T00:00:00' AND stream_type = 'app_usage'

GROUP BY day
ORDER BY day
;
-- get_first_last_use (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT date(start_time) AS day,
       MIN(start_time) AS first_session,
       MAX(start_time) AS last_session,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' AND stream_type = 'app_usage'

GROUP BY day
ORDER BY day
;
-- get_active_days (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT date(start_time) AS day,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-11-16T09:56:38' AND start_time < '2026-12-17T00:00:00'

GROUP BY day
HAVING total_seconds > 0
ORDER BY day
;
-- get_active_days (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT date(start_time) AS day,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY day
HAVING total_seconds > 0
ORDER BY day
;
-- get_time_of_day_split (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT
  CASE
    WHEN CAST(strftime('%H', start_time) AS INTEGER) < 6 THEN 'night'
    WHEN CAST(strftime('%H', start_time) AS INTEGER) < 12 THEN 'morning'
    WHEN CAST(strftime('%H', start_time) AS INTEGER) < 17 THEN 'afternoon'
    WHEN CAST(strftime('%H', start_time) AS INTEGER) < 21 THEN 'evening'
    ELSE 'late_night'
  END AS period,
  SUM(duration_seconds) AS total_seconds,
  COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-12-09T09:56:48' AND start_time < '2026-12-17T00:00:00'

GROUP BY period
;
-- get_time_of_day_split (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT
  CASE
    WHEN CAST(strftime('%H', start_time) AS INTEGER) < 6 THEN 'night'
    WHEN CAST(strftime('%H', start_time) AS INTEGER) < 12 THEN 'morning'
    WHEN CAST(strftime('%H', start_time) AS INTEGER) < 17 THEN 'afternoon'
    WHEN CAST(strftime('%H', start_time) AS INTEGER) < 21 THEN 'evening'
    ELSE 'late_night'
  END AS period,
  SUM(duration_seconds) AS total_seconds,
  COUNT(*) AS session_count
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY period
;
-- get_weekend_vs_weekday (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT
  CASE WHEN CAST(strftime('%w', start_time) AS INTEGER) IN (0, 6)
       THEN 'weekend' ELSE 'weekday' END AS kind,
  SUM(duration_seconds) AS total_seconds,
  COUNT(*) AS session_count,
  COUNT(DISTINCT date(start_time)) AS days_observed
FROM usage
WHERE start_time >= '2026-11-16T09:56:59' AND start_time < '2026-12-17T00:00:00'

GROUP BY kind
;
-- get_weekend_vs_weekday (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT
  CASE WHEN CAST(strftime('%w', start_time) AS INTEGER) IN (0, 6)
       THEN 'weekend' ELSE 'weekday' END AS kind,
  SUM(duration_seconds) AS total_seconds,
  COUNT(*) AS session_count,
  COUNT(DISTINCT date(start_time)) AS days_observed
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY kind
;
-- get_new_apps (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name,
       MIN(start_time) AS first_seen,
       SUM(CASE WHEN start_time >= '2026-11-16T09:57:12' AND start_time < '2026-12-17T00:00:00' THEN duration_seconds ELSE 0 END) AS period_total_seconds,
       SUM(CASE WHEN start_time >= '2026-11-16T09:57:12' AND start_time < '2026-12-17T00:00:00' THEN 1 ELSE 0 END) AS period_session_count
FROM usage
WHERE 1=1

GROUP BY app_name
HAVING first_seen >= '2026-11-16T09:57:12' AND first_seen < '2026-12-17T00:00:00'
ORDER BY period_total_seconds DESC
LIMIT 25
;
-- get_new_apps (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name,
       MIN(start_time) AS first_seen,
       SUM(CASE WHEN start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' THEN duration_seconds ELSE 0 END) AS period_total_seconds,
       SUM(CASE WHEN start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00' THEN 1 ELSE 0 END) AS period_session_count
FROM usage
WHERE 1=1

GROUP BY app_name
HAVING first_seen >= '1970-01-01T01:00:00' AND first_seen < '2026-12-17T00:00:00'
ORDER BY period_total_seconds DESC
LIMIT 25
;
-- get_abandoned_apps (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-12-02T09:57:29' AND start_time < '2026-12-09T09:57:28'

GROUP BY app_name
;
SELECT DISTINCT app_name FROM usage
WHERE start_time >= '2026-12-09T09:57:28' AND start_time < '2026-12-17T00:00:00'

;
-- get_usage_streaks (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
WITH days AS (
  SELECT DISTINCT date(start_time) AS day
  FROM usage
  WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'
  
),
numbered AS (
  SELECT day,
         julianday(day) - ROW_NUMBER() OVER (ORDER BY day) AS grp
  FROM days
)
SELECT MIN(day) AS start_day,
       MAX(day) AS end_day,
       COUNT(*) AS length
FROM numbered
GROUP BY grp
ORDER BY length DESC, start_day DESC
LIMIT 10
;
-- get_usage_streaks (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
WITH days AS (
  SELECT DISTINCT date(start_time) AS day
  FROM usage
  WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'
  
),
numbered AS (
  SELECT day,
         julianday(day) - ROW_NUMBER() OVER (ORDER BY day) AS grp
  FROM days
)
SELECT MIN(day) AS start_day,
       MAX(day) AS end_day,
       COUNT(*) AS length
FROM numbered
GROUP BY grp
ORDER BY length DESC, start_day DESC
LIMIT 10
;
-- get_pickup_count (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT COUNT(*) AS pickup_count,
       AVG(duration_seconds) AS avg_pickup_seconds,
       SUM(duration_seconds) AS total_pickup_seconds
FROM usage
WHERE start_time >= '2026-12-09T09:57:43' AND start_time < '2026-12-17T00:00:00'
  AND duration_seconds < 10.0
  AND stream_type = 'app_usage'

;
SELECT date(start_time) AS day, COUNT(*) AS pickup_count
FROM usage
WHERE start_time >= '2026-12-09T09:57:43' AND start_time < '2026-12-17T00:00:00'
  AND duration_seconds < 10.0
  AND stream_type = 'app_usage'

GROUP BY day
ORDER BY day
;
-- get_pickup_count (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT COUNT(*) AS pickup_count,
       AVG(duration_seconds) AS avg_pickup_seconds,
       SUM(duration_seconds) AS total_pickup_seconds
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'
  AND duration_seconds < 10.0
  AND stream_type = 'app_usage'

;
SELECT date(start_time) AS day, COUNT(*) AS pickup_count
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'
  AND duration_seconds < 10.0
  AND stream_type = 'app_usage'

GROUP BY day
ORDER BY day
;
-- get_typical_day (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT COUNT(DISTINCT date(start_time)) AS n FROM usage WHERE start_time >= '2026-11-16T09:57:56' AND start_time < '2026-12-17T00:00:00'
;
SELECT CAST(strftime('%H', start_time) AS INTEGER) AS hour,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '2026-11-16T09:57:56' AND start_time < '2026-12-17T00:00:00'

GROUP BY hour
ORDER BY hour
;
-- get_typical_day (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT COUNT(DISTINCT date(start_time)) AS n FROM usage WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'
;
SELECT CAST(strftime('%H', start_time) AS INTEGER) AS hour,
       SUM(duration_seconds) AS total_seconds,
       COUNT(*) AS session_count
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'

GROUP BY hour
ORDER BY hour
;
-- get_metadata_hash_breakdown (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT COALESCE(metadata_hash, '(null)') AS metadata_hash,
       COUNT(*) AS session_count,
       SUM(duration_seconds) AS total_seconds,
       MIN(start_time) AS first_seen,
       MAX(start_time) AS last_seen
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'
GROUP BY metadata_hash
ORDER BY total_seconds DESC
;
-- get_metadata_hash_breakdown (--since all) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT COALESCE(metadata_hash, '(null)') AS metadata_hash,
       COUNT(*) AS session_count,
       SUM(duration_seconds) AS total_seconds,
       MIN(start_time) AS first_seen,
       MAX(start_time) AS last_seen
FROM usage
WHERE start_time >= '1970-01-01T01:00:00' AND start_time < '2026-12-17T00:00:00'
GROUP BY metadata_hash
ORDER BY total_seconds DESC
;
-- raw_query (default arguments) on start_time
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/usage-1826d-start_time/category-mappings.db' AS cat
;
SELECT app_name, SUM(duration_seconds) AS seconds FROM usage GROUP BY app_name ORDER BY seconds DESC LIMIT 10
;
-- get_cursor_heatmap (default arguments) on input
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/category-mappings.db' AS cat
;
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/input-tracking.db' AS inp
;
SELECT screen_id, bin_x, bin_y, SUM(samples) AS samples
FROM inp.cursor_heatmap_bins
WHERE hour_bucket >= '2026-12-09 10:00' AND hour_bucket <= '2026-12-17 00:00' GROUP BY screen_id, bin_x, bin_y
;
-- get_cursor_heatmap (--since all) on input
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/category-mappings.db' AS cat
;
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/input-tracking.db' AS inp
;
SELECT screen_id, bin_x, bin_y, SUM(samples) AS samples
FROM inp.cursor_heatmap_bins
WHERE hour_bucket >= '1970-01-01 01:00' AND hour_bucket <= '2026-12-17 00:00' GROUP BY screen_id, bin_x, bin_y
;
-- get_top_typed_words (default arguments) on input
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/category-mappings.db' AS cat
;
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/input-tracking.db' AS inp
;
SELECT word, SUM(count) AS total
FROM inp.typed_words
WHERE hour_bucket >= '2026-12-09 10:00' AND hour_bucket <= '2026-12-17 00:00' GROUP BY word ORDER BY total DESC LIMIT 50
;
-- get_top_typed_words (--since all) on input
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/category-mappings.db' AS cat
;
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/input-tracking.db' AS inp
;
SELECT word, SUM(count) AS total
FROM inp.typed_words
WHERE hour_bucket >= '1970-01-01 01:00' AND hour_bucket <= '2026-12-17 00:00' GROUP BY word ORDER BY total DESC LIMIT 50
;
-- get_top_typed_keys (default arguments) on input
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/category-mappings.db' AS cat
;
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/input-tracking.db' AS inp
;
SELECT key_code, COUNT(*) AS count
FROM inp.keystroke_events
WHERE ts >= 1796806981.0 AND ts <= 1797462000.0
GROUP BY key_code
ORDER BY count DESC
LIMIT 50
;
-- get_top_typed_keys (--since all) on input
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/category-mappings.db' AS cat
;
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/input-tracking.db' AS inp
;
SELECT key_code, COUNT(*) AS count
FROM inp.keystroke_events
WHERE ts >= 0.0 AND ts <= 1797462000.0
GROUP BY key_code
ORDER BY count DESC
LIMIT 50
;
-- get_typing_intensity (default arguments) on input
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/category-mappings.db' AS cat
;
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/input-tracking.db' AS inp
;
SELECT strftime('%Y-%m-%d %H:00:00', datetime(ts, 'unixepoch', 'localtime')) AS bucket, COUNT(*) AS count
FROM inp.keystroke_events
WHERE ts >= 1797325402.0 AND ts <= 1797462000.0
GROUP BY bucket
ORDER BY bucket
;
-- get_typing_intensity (--since all) on input
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/category-mappings.db' AS cat
;
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/input-tracking.db' AS inp
;
SELECT strftime('%Y-%m-%d %H:00:00', datetime(ts, 'unixepoch', 'localtime')) AS bucket, COUNT(*) AS count
FROM inp.keystroke_events
WHERE ts >= 0.0 AND ts <= 1797462000.0
GROUP BY bucket
ORDER BY bucket
;
-- get_input_event_counts (default arguments) on input
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/category-mappings.db' AS cat
;
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/input-tracking.db' AS inp
;
SELECT COALESCE(bundle_id, '(unknown)') AS bundle_id, COUNT(*) AS keystroke_count
FROM inp.keystroke_events
WHERE ts >= 1796807028.0 AND ts <= 1797462000.0
GROUP BY bundle_id
ORDER BY keystroke_count DESC
LIMIT 25
;
SELECT COALESCE(bundle_id, '(unknown)') AS bundle_id, COUNT(*) AS mouse_event_count
FROM inp.mouse_events
WHERE ts >= 1796807028.0 AND ts <= 1797462000.0
GROUP BY bundle_id
ORDER BY mouse_event_count DESC
LIMIT 25
;
-- get_input_event_counts (--since all) on input
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/category-mappings.db' AS cat
;
ATTACH DATABASE 'file:///work/main/build-bench/bench-data/input-365d/input-tracking.db' AS inp
;
SELECT COALESCE(bundle_id, '(unknown)') AS bundle_id, COUNT(*) AS keystroke_count
FROM inp.keystroke_events
WHERE ts >= 0.0 AND ts <= 1797462000.0
GROUP BY bundle_id
ORDER BY keystroke_count DESC
LIMIT 25
;
SELECT COALESCE(bundle_id, '(unknown)') AS bundle_id, COUNT(*) AS mouse_event_count
FROM inp.mouse_events
WHERE ts >= 0.0 AND ts <= 1797462000.0
GROUP BY bundle_id
ORDER BY mouse_event_count DESC
LIMIT 25
;
