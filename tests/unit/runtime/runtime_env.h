// Test environment for the run time: heap, Python stack and interpreter state per test,
// plus helpers that run code under a handler and capture printed text.
#pragma once
#include <functional>
#include <string>
#include <gtest/gtest.h>
extern "C++" {
#include "py/runtime.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/scheduler.h"
}

namespace rttest {

constexpr size_t kPortHeapSize = 512 * 1024;
constexpr size_t kFirstAreaSize = 64 * 1024;

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void *first_area = nullptr;
    void *pystack = nullptr;
};

// Runs f under a handler; returns the exception it raised, or null.
zk_obj_t raised(const std::function<void()> &f);
// The message (str of the exception) of an exception object.
std::string message(zk_obj_t exc);
// Text an exception prints with its traceback.
std::string traceback_text(zk_obj_t exc, zk_int_t limit = 0);

} // namespace rttest
