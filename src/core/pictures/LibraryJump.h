#pragma once

#include <csetjmp>
#include <cstdlib>

// libjpeg and libpng report a fatal error by calling our error function, which must not return to
// them: it jumps back to where the library was called (longjmp). Every call into such a library goes
// through RunGuarded, which sets the place to jump back to for the length of one step.
//
// The jump skips the library's frames and the step's own: a step holds nothing that needs destroying
// (no C++ object with a destructor of its own) while it calls the library, and the library's
// callbacks (reads, errors) never throw; they note what happened and jump.

// Where the error function jumps to; null outside a guarded step.
struct TLibraryJump {
    std::jmp_buf* Target = nullptr;

    // Called by the error function: back to the guarded step's caller, which sees `false`.
    [[noreturn]] void Jump() {
        if (Target == nullptr)
            std::abort(); // a library call outside RunGuarded: a fault of this program
        std::longjmp(*Target, 1);
    }
};

// Runs `step`; false when the library gave up inside it (the reason is wherever the error function
// put it).
template <typename TStep> [[gnu::noinline]] bool RunGuarded(TLibraryJump& jump, TStep&& step) {
    std::jmp_buf target;
    jump.Target = &target;
    if (setjmp(target) != 0) {
        jump.Target = nullptr;
        return false;
    }
    step();
    jump.Target = nullptr;
    return true;
}
