// JSON-RPC 2.0 framing: what one input line holds, and the response
// messages written back, one per line.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace velk::mcp {

// The error codes the server sends.
enum ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kResourceNotFound = -32002,
};

// One message as read.
struct Incoming {
  enum class Kind {
    Request,       // an object with a string `method` and a string or number `id`
    Notification,  // an object with a string `method` and no `id` (or a null one): never answered
    Batch,         // a non-empty array of messages
    Invalid,       // valid JSON that is no request: answered with kInvalidRequest
    Unparsable,    // not JSON at all: answered with kParseError
  };
  Kind kind = Kind::Invalid;
  json::Value message;  // the object of a Request or Notification, the array of a Batch
  json::Value id;       // a Request's id; an Invalid message's id when it has a usable one, else null
  std::string method;   // of a Request or Notification
  std::string logLine;  // the line to log for a line that is not even an object; empty otherwise
  std::string problem;  // for an Invalid message: what is wrong, told the client; may be empty
  // A Request's number id as written, when reading it as a double would
  // change it (a 30-digit integer, say): answers echo these digits.
  std::string idText;
};

// The most values one line may hold (json::parse): far beyond any request,
// and it bounds what reading a line can take to some 50 MB.
inline constexpr size_t kMaxMessageValues = size_t{1} << 20;

// The longest input line read. A longer one is never held whole: it is
// skipped to its end and answered with an error, and the next line is read
// as usual.
inline constexpr size_t kMaxLineBytes = size_t{32} << 20;

enum class LineRead { line, tooLong, end };
// Reads the next line of `in` into `line`, without its line feed; tooLong
// (and `line` empty) when it holds more than `limit` bytes.
LineRead readBoundedLine(std::istream& in, std::string& line, size_t limit = kMaxLineBytes);
// The message that stands for a line longer than `limit` bytes.
Incoming tooLongLine(size_t limit = kMaxLineBytes);

// Classifies one input line. Batch elements stay unclassified in `message`.
Incoming readLine(std::string_view line);
// Classifies one parsed value (a batch element, for instance).
Incoming classify(json::Value value);

// {"jsonrpc": "2.0", "id": id, "result": result}
json::Value resultResponse(const json::Value& id, json::Value result);
// {"jsonrpc": "2.0", "id": id, "error": {"code": code, "message": message}}
json::Value errorResponse(const json::Value& id, int code, const std::string& message);

// A response about to be written. A tool's structured answer is its own JSON
// text, kept as text: it can be hundreds of megabytes, and reading it into
// values only to write it again would double the memory a call needs.
struct Reply {
  json::Value message;
  // Compact JSON written as result.structuredContent; empty when none.
  std::string structuredContent;
  // Written as the response's id in place of the number in `message`
  // (Incoming::idText); empty when none.
  std::string idText = {};
};

// The reply as one line of JSON (no line feed); nothing when a number in it
// is not finite. With structured content, `message` must be a result
// response whose result holds no key sorting after "structuredContent".
std::optional<std::string> serializeReply(const Reply& reply);

// JSON text without the white space between its tokens.
std::string compactJson(std::string_view text);

}  // namespace velk::mcp
