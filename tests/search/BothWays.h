#pragma once
// Runs a check with the vector loops and with the plain ones (where the processor has the
// vector loops at all), restoring the processor's choice afterwards.
#include <gtest/gtest.h>

#include "search/VectorSearch.h"

namespace trawlet::testing {

template <typename Check>
void bothWays(Check check) {
    // The UTF-8 check's 64-byte loop too, where the processor has it.
    search::allowWideVectorSearch(true);
    if (search::wideVectorSearch()) {
        SCOPED_TRACE("vector, 64 bytes");
        check();
    }
    search::allowWideVectorSearch(false);
    for (bool vector : {true, false}) {
        search::allowVectorSearch(vector);
        SCOPED_TRACE(vector && search::vectorSearch() ? "vector" : "plain");
        check();
    }
    search::allowVectorSearch(true);
    search::allowWideVectorSearch(true);
}

}  // namespace trawlet::testing
