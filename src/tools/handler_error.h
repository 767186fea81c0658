// HandlerError: failures of the tool layer itself.
#pragma once

#include <string>

#include "platform/error.h"

namespace velk::tools {

class HandlerError : public Error {
 public:
  enum class Kind { MissingArgument, UnknownTool };

  static HandlerError missingArgument(const std::string& name) {
    return HandlerError(Kind::MissingArgument, "Missing required argument: " + name);
  }
  static HandlerError unknownTool(const std::string& name) {
    return HandlerError(Kind::UnknownTool, "Unknown tool: " + name);
  }

  Kind kind() const { return kind_; }

 private:
  HandlerError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velk::tools
