// The variables and the expansion when the pool or the task allocator fails: clear statuses and
// nothing lost or leaked.
#include "platform/posix/test_controls.h"
#include "registration/script_variables.h"
#include "tests/script_test_support.h"

#include <gtest/gtest.h>

namespace {

using posix_platform::HeapAllocationFaults;
using posix_platform::TaskMemoryBlocksInUse;
using posix_platform::TaskMemoryFaults;

class ScriptVariablesFaults : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        blocksBefore_ = TaskMemoryBlocksInUse();
    }
    void TearDown() override {
        HeapAllocationFaults().Reset();
        TaskMemoryFaults().Reset();
        ScriptTest::TearDown();
        EXPECT_EQ(TaskMemoryBlocksInUse(), blocksBefore_);
    }
    long blocksBefore_ = 0;
};

TEST_F(ScriptVariablesFaults, AddFailsWholeWhenAnyAllocationFails) {
    // Pool: 1 the pair, 2 the items array. Task allocator: 1 the name, 2 the value.
    struct Case {
        bool pool;
        long nth;
    };
    const Case cases[] = {{true, 1}, {true, 2}, {false, 1}, {false, 2}};
    for (const Case& c : cases) {
        (c.pool ? HeapAllocationFaults() : TaskMemoryFaults()).FailNth(c.nth);
        EXPECT_EQ(variables_.Add(OLESTR("Module"), OLESTR("x")), E_OUTOFMEMORY) << c.pool << c.nth;
        EXPECT_EQ(variables_.count, 0);
        HeapAllocationFaults().Reset();
        TaskMemoryFaults().Reset();
    }
    EXPECT_EQ(TaskMemoryBlocksInUse(), blocksBefore_);
}

TEST_F(ScriptVariablesFaults, ArrayThatCannotGrowKeepsThePairsItHad) {
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(variables_.Add(OLESTR("v"), OLESTR("x")), S_OK);
    }
    HeapAllocationFaults().FailNth(2); // the pair succeeds, the array's growth fails
    EXPECT_EQ(variables_.Add(OLESTR("w"), OLESTR("y")), E_OUTOFMEMORY);
    EXPECT_EQ(variables_.count, 10);
    EXPECT_EQ(variables_.capacity, 10);
    EXPECT_EQ(variables_.Find(OLESTR("w")), nullptr);
    HeapAllocationFaults().Reset();
    EXPECT_EQ(variables_.Add(OLESTR("w"), OLESTR("y")), S_OK);
    EXPECT_EQ(variables_.capacity, 20);
    EXPECT_EQ(Text(variables_.Find(OLESTR("w"))), Text(OLESTR("y")));
}

TEST_F(ScriptVariablesFaults, ExpansionOutOfMemory) {
    Text big(100, OLECHAR('v'));
    ASSERT_EQ(variables_.Add(OLESTR("Big"), big.c_str()), S_OK);
    long before = TaskMemoryBlocksInUse();
    // 1: the first buffer; 2: its growth when the value does not fit.
    for (long nth : {1L, 2L}) {
        TaskMemoryFaults().FailNth(nth);
        ScriptReader reader = {nullptr, &variables_, nullptr};
        LPOLESTR out = nullptr;
        EXPECT_EQ(ExpandVariables(&reader, OLESTR("%Big%"), &out), E_OUTOFMEMORY) << nth;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(TaskMemoryBlocksInUse(), before);
        TaskMemoryFaults().Reset();
    }
}

} // namespace
