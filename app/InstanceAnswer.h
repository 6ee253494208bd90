#pragma once
// What the running instance answers a later launch: the exit code the launch
// ends with and what it says on its own standard output and error (where a
// print went, or that it did not print), for the user at the launch's terminal.
#include <functional>
#include <string>

struct InstanceAnswer {
    int exitCode = 1;
    std::string out;
    std::string err;
    bool operator==(const InstanceAnswer&) const = default;
};

// Hands a text to the launch at once, ahead of the answer, while the running
// instance still works on its command (the reason a job did not print, as the
// window learns it). Callable from any thread.
using InstanceTell = std::function<void(const std::string& text)>;
