// HandlerError: failures of the tool layer itself.
#pragma once

#include <string>

#include "platform/error.h"

namespace velk::tools {

class HandlerError : public Error {
 public:
  enum class Kind { MissingArgument, UnknownTool, MissingData };

  static HandlerError missingArgument(const std::string& name) {
    return HandlerError(Kind::MissingArgument, "Missing required argument: " + name);
  }
  static HandlerError unknownTool(const std::string& name) {
    return HandlerError(Kind::UnknownTool, "Unknown tool: " + name);
  }

  // Data a tool needs is not recorded; `what` says which file or table.
  static HandlerError missingData(const std::string& what) { return HandlerError(Kind::MissingData, what); }

  Kind kind() const { return kind_; }

 private:
  HandlerError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velk::tools
