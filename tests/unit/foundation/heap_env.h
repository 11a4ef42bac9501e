// Test environment for the memory and object-model core: a port heap over a static array,
// a first heap area taken from it, a Python stack, the C stack bounds and the interpreter.
#pragma once
#include <string>
#include <gtest/gtest.h>
extern "C++" {
#include "py/runtime.h"
#include "py/gc.h"
}

namespace zktest {

constexpr size_t kPortHeapSize = 256 * 1024;
constexpr size_t kFirstAreaSize = 16 * 1024;

// Sets up port heap, first area, Python stack and interpreter state; tears all down.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void *first_area = nullptr;
    void *pystack = nullptr;
};

// Collects with exactly the given roots (plus the state record), without scanning the C
// stack, so that tests can tell what the collector frees.
void collect_with_roots(void **roots, size_t n);

// Number of heap areas in the list.
size_t area_count();

// Runs f; returns the type of the exception it raised, or null if it returned normally.
const zk_obj_type_t *raised_type(void (*f)(void *), void *arg);

// Text printed through a vstr sink.
std::string printed(const char *fmt, ...);

} // namespace zktest
