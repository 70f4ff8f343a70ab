/*
 * Supplies the fixed error text for an indexing pass that was cancelled.
 */
#include "agents/indexer/agent/indexer_agent.hpp"

namespace lk::indexer {

std::string indexing_cancelled_error() { return "Indexing cancelled"; }

}  // namespace lk::indexer
