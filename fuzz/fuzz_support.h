// Shared by the fuzz targets: a broken property stops the run with a crash
// that libFuzzer records, input and all.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}
