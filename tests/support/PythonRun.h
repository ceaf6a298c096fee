#pragma once

#include "tests/support/ShellQuoted.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace lorvane::testing {

// Python's own property-list module is the reader and writer, independent of
// ours, that the suite tests check against. Debian's interpreter, which the
// install step installs, is called by its path: a version manager's shim
// earlier on PATH costs most of a second at every start, which a busy
// machine stretches past a test's time.
constexpr const char* pythonInterpreter = "/usr/bin/python3";

struct PythonRun {
    std::string output;  // standard output, and standard error after it
    bool succeeded = false;
};

// Runs the script with the arguments.
inline PythonRun runPython(const std::string& script, const std::vector<std::string>& arguments = {})
{
    std::string command = std::string(pythonInterpreter) + " -c " + shellQuoted(script);
    for (const std::string& argument : arguments)
        command += " " + shellQuoted(argument);
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return { std::string(pythonInterpreter) + " could not be started", false };
    std::string output;
    std::array<char, 4096> buffer;
    while (size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), count);
    return { output, ::pclose(pipe) == 0 };
}

} // namespace lorvane::testing
