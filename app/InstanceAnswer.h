#pragma once
// What the running instance answers a later launch: the exit code the launch
// ends with and what it says on its own standard output and error (where a
// print went, or that it did not print), for the user at the launch's terminal.
#include <string>

struct InstanceAnswer {
    int exitCode = 1;
    std::string out;
    std::string err;
    bool operator==(const InstanceAnswer&) const = default;
};
