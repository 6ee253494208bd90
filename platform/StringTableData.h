#pragma once
// Generated tables of the string resources, sorted by id.

#include <cstddef>

struct StringEntry {
    int id;
    const char* text;
};

extern const StringEntry kStringsEn[];
extern const std::size_t kStringsEnCount;
extern const StringEntry kStringsZhCN[];
extern const std::size_t kStringsZhCNCount;
extern const StringEntry kStringsZhTW[];
extern const std::size_t kStringsZhTWCount;
