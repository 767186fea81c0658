// Turning the tools' raw values into text for people: durations, local dates
// and readable app names. Nothing here computes a figure; it only writes one.

// Durations are written as the command line writes them ("3 h 12 min",
// "5 min", "42 s"): one style for the page and the terminal.

// Seconds as hours and minutes: "5 h 12 min", "45 min", "30 s" below a minute.
export function duration(seconds) {
  const s = Number(seconds) || 0;
  if (Math.abs(s) < 60) return `${Math.round(s)} s`;
  const sign = s < 0 ? "−" : "";
  const totalMinutes = Math.round(Math.abs(s) / 60);
  const h = Math.floor(totalMinutes / 60);
  const m = totalMinutes % 60;
  if (h === 0) return `${sign}${m} min`;
  return m === 0 ? `${sign}${h} h` : `${sign}${h} h ${m} min`;
}

// The exact figure for tooltips and tables: "5 h 12 min 7 s".
export function exactDuration(seconds) {
  const s = Number(seconds) || 0;
  const sign = s < 0 ? "−" : "";
  const whole = Math.round(Math.abs(s));
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const r = whole % 60;
  const parts = [];
  if (h) parts.push(`${h} h`);
  if (h || m) parts.push(`${m} min`);
  parts.push(`${r} s`);
  return sign + parts.join(" ");
}

export function count(n) {
  return numberFormat.format(Number(n) || 0);
}

// Axis labels: "5K", "1.2M".
export function compactCount(n) {
  return compactFormat.format(Number(n) || 0);
}

export function percent(p) {
  if (p === null || p === undefined || !Number.isFinite(p)) return "new";
  const sign = p > 0 ? "+" : p < 0 ? "−" : "";
  return `${sign}${Math.abs(p).toFixed(Math.abs(p) < 10 ? 1 : 0)}%`;
}

// "2024-05-07" or "2024-05-07T13:00:00" as a local Date; the tools write
// local wall-clock texts, so no time zone is applied.
export function parseLocal(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?/.exec(String(text || ""));
  if (!m) return null;
  return new Date(+m[1], +m[2] - 1, +m[3], +(m[4] || 0), +(m[5] || 0), +(m[6] || 0));
}

export function dayKey(date) {
  const p = (n) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())}`;
}

// The reader's locale: the browser's, unless a host names one.
let locale;
let dayFormat;
let shortDayFormat;
let longDayFormat;
let timeFormat;
let numberFormat;
let compactFormat;

export function setLocale(tag) {
  try {
    locale = tag ? Intl.getCanonicalLocales(tag)[0] : undefined;
  } catch {
    locale = undefined;
  }
  dayFormat = new Intl.DateTimeFormat(locale, { weekday: "short", day: "numeric", month: "short" });
  shortDayFormat = new Intl.DateTimeFormat(locale, { day: "numeric", month: "short" });
  longDayFormat = new Intl.DateTimeFormat(locale, { day: "numeric", month: "short", year: "numeric" });
  timeFormat = new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" });
  numberFormat = new Intl.NumberFormat(locale);
  compactFormat = new Intl.NumberFormat(locale, { notation: "compact" });
}
setLocale(undefined);

export function day(text) {
  const d = parseLocal(text);
  return d ? dayFormat.format(d) : String(text);
}
export function shortDay(text) {
  const d = parseLocal(text);
  return d ? shortDayFormat.format(d) : String(text);
}
export function dateTime(text) {
  const d = parseLocal(text);
  return d ? `${dayFormat.format(d)}, ${timeFormat.format(d)}` : String(text);
}
export function hourLabel(hour) {
  return timeFormat.format(new Date(2000, 0, 1, hour, 0));
}

// The calendar days that a half-open range [start, end) touches, as
// "yyyy-MM-dd" keys, so a daily chart shows the days without use as gaps.
// Capped: a range of years is drawn from its data alone.
export function daysOfRange(range, cap = 400) {
  const start = parseLocal(range && range.start);
  const end = parseLocal(range && range.end);
  if (!start || !end) return null;
  const days = [];
  const d = new Date(start.getFullYear(), start.getMonth(), start.getDate());
  while (d < end) {
    days.push(dayKey(d));
    if (days.length > cap) return null;
    d.setDate(d.getDate() + 1);
  }
  return days;
}

// A range title: "16 Nov – 16 Dec 2026". The end is exclusive, so a range
// ending at midnight ends on the day before.
export function rangeTitle(range) {
  const start = parseLocal(range && range.start);
  let end = parseLocal(range && range.end);
  if (!start || !end) return "";
  if (end.getHours() === 0 && end.getMinutes() === 0 && end.getSeconds() === 0 && end > start) {
    end = new Date(end.getFullYear(), end.getMonth(), end.getDate() - 1);
  }
  if (dayKey(start) === dayKey(end)) return longDayFormat.format(start);
  if (start.getFullYear() === end.getFullYear()) {
    return `${shortDayFormat.format(start)} – ${longDayFormat.format(end)}`;
  }
  return `${longDayFormat.format(start)} – ${longDayFormat.format(end)}`;
}

// Weekday names for the tools' numbering (0 = Sunday), in the display order
// of the reader's locale (its first day of the week, Monday when unknown).
export function weekdays() {
  const fmt = new Intl.DateTimeFormat(locale, { weekday: "short" });
  // 2023-01-01 was a Sunday.
  const names = Array.from({ length: 7 }, (_, i) => fmt.format(new Date(2023, 0, 1 + i)));
  let first = 1;
  try {
    const reader = new Intl.Locale(locale || navigator.language || "en");
    const info = reader.getWeekInfo ? reader.getWeekInfo() : reader.weekInfo;
    if (info && info.firstDay) first = info.firstDay % 7;
  } catch {
    // Older engines: Monday first.
  }
  const order = Array.from({ length: 7 }, (_, i) => (first + i) % 7);
  return { names, order };
}

// Generic last parts of bundle identifiers that say nothing about the app.
const GENERIC_PARTS = new Set(["app", "mac", "macos", "osx", "xos", "desktop", "client", "helper", "main", "application"]);
const KNOWN_NAMES = new Map([["com.tinyspeck.slackmacgap", "Slack"]]);

// A readable name for an app_name value: sites by host ("github.com"),
// bundle identifiers by their last meaningful part ("com.apple.dt.Xcode" ->
// "Xcode"), anything else as it is.
export function appName(name) {
  const text = String(name ?? "");
  if (KNOWN_NAMES.has(text)) return KNOWN_NAMES.get(text);
  const url = /^[a-z][a-z0-9+.-]*:\/\/([^/?#:]+)/i.exec(text);
  if (url) return url[1].replace(/^www\./i, "");
  if (/^[a-z0-9-]+(\.[A-Za-z0-9_-]+){2,}$/.test(text)) {
    const parts = text.split(".");
    let last = parts[parts.length - 1];
    if (GENERIC_PARTS.has(last.toLowerCase()) && parts.length > 2) last = parts[parts.length - 2];
    return last.charAt(0).toUpperCase() + last.slice(1);
  }
  const host = /^(?:www\.)?([a-z0-9-]+(?:\.[a-z0-9-]+)+)\//i.exec(text);
  if (host) return host[1];
  return text || "(unknown)";
}

export function streamName(stream) {
  switch (stream) {
    case "app_usage": return "Apps";
    case "web_usage": return "Web";
    case "media_usage": return "Media";
    default: return String(stream ?? "(none)");
  }
}

export function periodName(period) {
  const names = { night: "Night", morning: "Morning", afternoon: "Afternoon", evening: "Evening", late_night: "Late night" };
  return names[period] || String(period);
}
