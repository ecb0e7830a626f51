// Where the build put its programs, as CMake says (the ZIVORIZ_BUILT_*
// definitions that zivoriz_knows_built_programs() gives a target), so
// that the tests, the benchmarks and the screenshots find them with any
// generator, one folder for all or one per configuration.
#pragma once

#include <cstring>
#include <string>

// The Windows path of a program of the build ("ZivoRiz.exe"); empty for
// a name the build does not make.
inline std::string builtProgram(const char *name)
{
    const struct {
        const char *name;
        const char *path;
    } programs[] = {
        {"ZivoRiz.exe", ZIVORIZ_BUILT_DISPLAY},
        {"progressctl.exe", ZIVORIZ_BUILT_PROGRESSCTL},
        {"floor.exe", ZIVORIZ_BUILT_FLOOR},
        {"icongen.exe", ZIVORIZ_BUILT_ICONGEN},
        {"progress_printer.exe", ZIVORIZ_BUILT_PROGRESS_PRINTER},
        {"late_display.exe", ZIVORIZ_BUILT_LATE_DISPLAY},
        {"start_mutex_holder.exe", ZIVORIZ_BUILT_START_MUTEX_HOLDER},
        {"setup_helper.exe", ZIVORIZ_BUILT_SETUP_HELPER},
        {"uninstall.exe", ZIVORIZ_BUILT_UNINSTALL},
        {"killed_at_call.exe", ZIVORIZ_BUILT_KILLED_AT_CALL},
        {"recorded_worker.exe", ZIVORIZ_BUILT_RECORDED_WORKER},
    };
    for (const auto &program : programs) {
        if (std::strcmp(program.name, name) != 0)
            continue;
        std::string path = program.path;
        for (char &c : path)
            if (c == '/')
                c = '\\';
        // Built on Linux for Wine: its root is drive Z:.
        return path[0] == '\\' ? "Z:" + path : path;
    }
    return "";
}
