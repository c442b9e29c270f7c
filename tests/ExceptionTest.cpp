#include <gtest/gtest.h>

#include "common/Exception.h"

TEST(Exception, FormatsCodeMessageAndPlace) {
    const nix::Exception e("m", TYPE_ERROR_CODE, "S", "types/AgentSetting", "75");
    EXPECT_STREQ(e.what(), "[0xb040621] m");
    EXPECT_EQ(e.where(), "types/AgentSetting[75] S");
    EXPECT_STREQ(nix::Exception("m", 0, "", "", "").what(), "[0] m");
    EXPECT_STREQ(nix::Exception("", nix::TYPE_ERROR_CODE, "", "", "").what(), "[0xb040621] ");
}
