// A table of operations that a lower layer calls and a higher layer fills at
// start-up, so that the lower layer's library links nothing above it (as a
// driver's hooks or an ops struct of a kernel): the lower layer declares the
// table's form and its holder, the higher layer fills it once from its
// start-up file (LAYER_OPS_FILLER) and every call goes to what it filled.
//
// The start-up files run before main in every program that links the layers
// through ombrelt_libs (the root CMakeLists.txt keeps each in the link). A
// call through a table that nobody filled is a fault of how the program was
// put together: it stops the program with the table's name.
#pragma once

#include "platform/board_assert.h"

template <typename Ops>
class LayerOps {
public:
    constexpr explicit LayerOps(const char* name) : name_(name) {}

    // The higher layer's entries; filled before any thread starts.
    void fill(const Ops& ops)
    {
        ops_ = ops;
        filled_ = true;
    }
    // Empty again (a test that filled the table with its own entries).
    void reset()
    {
        ops_ = Ops{};
        filled_ = false;
    }
    bool filled() const { return filled_; }

    const Ops& operator*() const
    {
        BOARD_ASSERT(filled_ && "filled by the layer above at start-up", name_);
        return ops_;
    }
    const Ops* operator->() const { return &**this; }

private:
    const char* name_;
    Ops ops_{};
    bool filled_ = false;
};

// Defines the start-up function NAME of a higher layer, which fills the tables
// of the layers below; the body follows the macro. Its file's static
// initialiser runs it, and ombrelt_libs names it to the linker (--undefined)
// so that the file is linked into every program.
#define LAYER_OPS_FILLER(name)                                     \
    extern "C" void name();                                        \
    namespace {                                                    \
    [[maybe_unused]] const bool name##_at_start = (name(), true);  \
    }                                                              \
    extern "C" void name()
