// vertan: the control program of the ВЕРТАН device programmer.
// Wires the terminal backend to the program and runs it.
#include <cstdio>
#include <string>

#include "app/startup.h"
#include "term/terminal_backend.h"

int main() {
    std::string error;
    std::unique_ptr<TBackend> backend = MakeTerminalBackend(&error);
    if (!backend) {
        std::fprintf(stderr, "vertan: %s\n", error.c_str());
        return 1;
    }
    return RunProgram(std::move(backend));
}
