#pragma once
// Runs a check with the vector loops and with the plain ones (where the processor has the
// vector loops at all), restoring the processor's choice afterwards.
#include <gtest/gtest.h>

#include "search/VectorSearch.h"

namespace trawlet::testing {

template <typename Check>
void bothWays(Check check) {
    for (bool vector : {true, false}) {
        search::allowVectorSearch(vector);
        SCOPED_TRACE(vector && search::vectorSearch() ? "vector" : "plain");
        check();
    }
    search::allowVectorSearch(true);
}

}  // namespace trawlet::testing
