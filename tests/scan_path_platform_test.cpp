// The scan path on a processor that reports no vector units: Decode must choose the plain scans and
// refuse to be forced onto the vector ones.
#include "decoder/header_decoder.h"
#include "host/module/syslog_message.h"
#include "platform/posix/test_controls.h"

#include <gtest/gtest.h>

namespace {

class WithoutVectorUnits : public ::testing::Test {
protected:
    void SetUp() override {
        posix_platform::HideProcessorFeatures(true);
        SetScanPath(ScanPath::Unchosen);
    }
    void TearDown() override {
        posix_platform::ResetSystemInformation();
        SetScanPath(ScanPath::Unchosen);
    }
};

TEST_F(WithoutVectorUnits, DecodeChoosesThePlainScans) {
    EXPECT_FALSE(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
    SyslogMessage message(OLESTR("Oct 11 22:14:15 gate01 link down"));
    VARIANT_BOOL handled = VARIANT_FALSE;
    EXPECT_EQ(Decode(&message, &handled), S_OK);
    EXPECT_EQ(message.Fields().size(), 3u);
    EXPECT_EQ(ActiveScanPath(), ScanPath::Plain);
}

TEST_F(WithoutVectorUnits, TheVectorScansCannotBeForced) {
    EXPECT_FALSE(ScanPathAvailable(ScanPath::Vector));
    EXPECT_FALSE(SetScanPath(ScanPath::Vector));
    EXPECT_EQ(ActiveScanPath(), ScanPath::Plain);
}

} // namespace
