// Decode when the platform cannot allocate a field's string: that field alone is skipped.
#include "decoder/header_decoder.h"
#include "host/module/syslog_message.h"
#include "platform/posix/test_controls.h"

#include <gtest/gtest.h>

namespace {

class DecodeFaults : public ::testing::Test {
protected:
    // The fault counter is shared by the platform, so it is reset to keep a planned failure from
    // reaching later tests.
    void TearDown() override { posix_platform::StringAllocationFaults().Reset(); }
};

TEST_F(DecodeFaults, FailedFieldAllocationSkipsOnlyThatField) {
    // Allocation 1 is the host's copy of the raw text; 2, 3 and 4 are fields 1, 2 and 3.
    struct Case {
        long failing;
        std::vector<LONG> written;
    };
    // For example, failing allocation 3 loses field 2, so only fields 1 and 3 are written.
    const Case cases[] = {{2, {2, 3}}, {3, {1, 3}}, {4, {1, 2}}};
    for (const Case& c : cases) {
        SyslogMessage message(OLESTR("Oct 11 22:14:15 gate01 link down"));
        posix_platform::StringAllocationFaults().FailNth(c.failing);
        VARIANT_BOOL handled = VARIANT_FALSE;
        EXPECT_EQ(Decode(&message, &handled), S_OK);
        EXPECT_EQ(handled, VARIANT_TRUE);
        std::vector<LONG> written;
        for (const auto& field : message.Fields()) {
            written.push_back(field.index);
        }
        EXPECT_EQ(written, c.written) << "failing allocation " << c.failing;
    }
}

// When every allocation fails, the raw text cannot be copied either. Decode still returns S_OK and
// reports the message handled, with no fields.
TEST_F(DecodeFaults, NoStringAtAllStillReportsHandled) {
    SyslogMessage message(OLESTR("Oct 11 22:14:15 gate01 link down"));
    posix_platform::StringAllocationFaults().FailAll(true);
    VARIANT_BOOL handled = VARIANT_FALSE;
    EXPECT_EQ(Decode(&message, &handled), S_OK);
    EXPECT_EQ(handled, VARIANT_TRUE);
    EXPECT_TRUE(message.Fields().empty());
}

} // namespace
