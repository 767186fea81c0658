#include "mcp/message.h"

#include "json/json_io.h"

namespace velk::mcp {

using json::Object;
using json::Value;

Incoming classify(Value value) {
  Incoming in;
  if (value.isArray()) {
    // An empty array is no batch: it is answered like any other invalid message.
    in.kind = value.asArray().empty() ? Incoming::Kind::Invalid : Incoming::Kind::Batch;
    in.message = std::move(value);
    return in;
  }
  if (!value.isObject()) return in;  // Invalid, id null

  const Value* id = value.find("id");
  const bool hasId = id != nullptr && !id->isNull();
  // A request id is a string or a number; booleans count as neither.
  const bool usableId = hasId && (id->isString() || id->isInteger() || id->isReal());
  const Value* method = value.find("method");
  if (hasId && !usableId) return in;
  if (usableId) in.id = *id;
  if (method == nullptr || !method->isString()) return in;

  in.method = method->asString();
  in.kind = usableId ? Incoming::Kind::Request : Incoming::Kind::Notification;
  in.message = std::move(value);
  return in;
}

Incoming readLine(std::string_view line) {
  std::optional<Value> parsed = json::parse(line, kMaxMessageValues).value;
  if (!parsed) {
    Incoming in;
    in.kind = Incoming::Kind::Unparsable;
    in.logLine = std::string(line);
    return in;
  }
  const bool object = parsed->isObject();
  Incoming in = classify(std::move(*parsed));
  if (!object) in.logLine = std::string(line);
  if (in.kind == Incoming::Kind::Request && in.id.isReal()) {
    std::string text = json::memberNumberText(line, "id").value_or("");
    // Only where the written number differs from what a double writes.
    if (json::write(in.id, {}).value_or("") != text) in.idText = std::move(text);
  }
  return in;
}

LineRead readBoundedLine(std::istream& in, std::string& line, size_t limit) {
  line.clear();
  bool tooLong = false;
  bool any = false;
  char chunk[1 << 16];
  for (;;) {
    in.getline(chunk, sizeof chunk);
    const auto read = static_cast<size_t>(in.gcount());
    const bool filled = in.fail() && !in.eof() && read == sizeof chunk - 1;
    if (in.fail() && !filled) {
      // Nothing more to read: the end of input (or a stream error).
      if (!any) return LineRead::end;
      return tooLong ? LineRead::tooLong : LineRead::line;
    }
    any = true;
    // gcount counts the line feed too when one ended the line.
    const size_t kept = filled || in.eof() ? read : read - 1;
    if (!tooLong && line.size() + kept > limit) {
      tooLong = true;
      std::string().swap(line);
    }
    if (!tooLong) line.append(chunk, kept);
    if (!filled) return tooLong ? LineRead::tooLong : LineRead::line;
    in.clear();
  }
}

Incoming tooLongLine(size_t limit) {
  Incoming in;
  in.kind = Incoming::Kind::Invalid;
  in.problem = "the line is longer than " + std::to_string(limit >> 20) + " MB";
  return in;
}

Value resultResponse(const Value& id, Value result) {
  Object response;
  response.emplace("jsonrpc", Value("2.0"));
  response.emplace("id", id);
  response.emplace("result", std::move(result));
  return Value(std::move(response));
}

Value errorResponse(const Value& id, int code, const std::string& message) {
  return Value(Object{
      {"jsonrpc", Value("2.0")},
      {"id", id},
      {"error", Value(Object{{"code", Value(int64_t{code})}, {"message", Value(message)}})},
  });
}

namespace {

// Puts `id` in place of the number after the response's top-level "id" key.
// Keys come sorted, and only "error" (with a code and a message) sorts
// before "id", so the first "id" key is the response's own: a string can
// hold the characters only with its quotes escaped, so `{"id":` or `,"id":`
// as such never comes from inside one.
void replaceId(std::string& text, const std::string& id) {
  size_t at = 0;
  while ((at = text.find("\"id\":", at)) != std::string::npos && at > 0 && text[at - 1] != '{' &&
         text[at - 1] != ',') {
    ++at;
  }
  if (at == std::string::npos || at == 0) return;
  const size_t from = at + 5;
  size_t to = from;
  while (to < text.size() && std::string_view("+-.0123456789eE").find(text[to]) != std::string_view::npos) ++to;
  if (to > from) text.replace(from, to - from, id);
}

}  // namespace

std::optional<std::string> serializeReply(const Reply& reply) {
  auto text = json::write(reply.message, json::WriteOptions{.pretty = false, .escapeSlashes = true});
  if (text && !reply.idText.empty()) replaceId(*text, reply.idText);
  if (!text || reply.structuredContent.empty()) return text;
  // Keys are written sorted: "result" closes the response and
  // "structuredContent" would be the last member of the result, so it goes
  // right before the two closing braces.
  if (text->size() < 2 || text->compare(text->size() - 2, 2, "}}") != 0) return text;
  std::string member = ",\"structuredContent\":";
  member += reply.structuredContent;
  text->insert(text->size() - 2, member);
  return text;
}

std::string compactJson(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      out += c;
    }
  }
  return out;
}

}  // namespace velk::mcp
