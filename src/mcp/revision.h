// The protocol revisions the server speaks, and what each one allows in the
// messages it sends.
#pragma once

#include <string_view>

namespace velk::mcp {

// Oldest first: a later revision has everything an earlier one has, except
// where Features says otherwise.
enum class Revision { V2024_11_05, V2025_03_26, V2025_06_18, V2025_11_25 };

inline constexpr Revision kLatestRevision = Revision::V2025_11_25;

// "2024-11-05" and so on.
const char* revisionText(Revision revision);

// The revision to answer a client that asked for `requested`: that one when
// it is supported, otherwise the latest.
Revision negotiate(std::string_view requested);

// What a revision adds to the answers of the one before.
struct Features {
  bool toolHints;            // tool `annotations`, argument defaults and bounds
  bool completions;          // the `completions` capability (completion/complete is answered in every revision)
  bool batches;              // an array of messages on one line (2025-03-26 only)
  bool titles;               // `title` on tools, prompts, their arguments, resources and the server info
  bool structuredResults;    // tool `outputSchema` and `structuredContent`
  bool meta;                 // `_meta` on tools and resources
  bool serverDescription;    // `description` in the server info
};

Features featuresOf(Revision revision);

}  // namespace velk::mcp
