/*
 * Maps protocol revisions to their date texts, picks one for a client and derives from it which
 * fields and capabilities may be sent.
 */
#include "mcp/revision.h"

namespace velk::mcp {

namespace {

// negotiate accepts only what is listed here, so a new revision needs an entry as well as its case
// in revisionText.
constexpr Revision kRevisions[] = {Revision::V2024_11_05, Revision::V2025_03_26, Revision::V2025_06_18,
                                   Revision::V2025_11_25};

}  // namespace

const char* revisionText(Revision revision) {
  switch (revision) {
    case Revision::V2024_11_05: return "2024-11-05";
    case Revision::V2025_03_26: return "2025-03-26";
    case Revision::V2025_06_18: return "2025-06-18";
    case Revision::V2025_11_25: return "2025-11-25";
  }
  return "2025-11-25";
}

Revision negotiate(std::string_view requested) {
  // The text must match exactly; an empty one, as from a client that names no revision, falls
  // through to the latest.
  for (Revision r : kRevisions) {
    if (requested == revisionText(r)) return r;
  }
  return kLatestRevision;
}

Features featuresOf(Revision revision) {
  // These comparisons depend on the enumerators being declared oldest first.
  const bool since0326 = revision >= Revision::V2025_03_26;
  const bool since0618 = revision >= Revision::V2025_06_18;
  return Features{
      .toolHints = since0326,
      .completions = since0326,
      // Added in 2025-03-26 and taken out again in 2025-06-18.
      .batches = revision == Revision::V2025_03_26,
      .titles = since0618,
      .structuredResults = since0618,
      .meta = since0618,
      .serverDescription = revision >= Revision::V2025_11_25,
  };
}

}  // namespace velk::mcp
