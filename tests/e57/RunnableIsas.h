#pragma once
// The instruction sets this processor can run, the base one first: the fast
// paths are checked against the base path on each of them.

#include "e57/QuickStaging.h"

#include <vector>

namespace e57test {

inline std::vector<e57::Isa> RunnableIsas()
{
    std::vector<e57::Isa> isas{e57::Isa::Base};
    if (e57::BestIsa() >= e57::Isa::Avx2)
        isas.push_back(e57::Isa::Avx2);
    if (e57::BestIsa() >= e57::Isa::Avx512)
        isas.push_back(e57::Isa::Avx512);
    return isas;
}

} // namespace e57test
