/*
 * Messages and questions go to the innermost ScopedMessageRecorder, whose argument is the answer
 * askOkAbort gets (true by default), questions are recorded too, and ending it reinstates the
 * outer recorder.
 */
#include "Messages.h"

#include <gtest/gtest.h>

TEST(Messages, ReachTheInstalledHandlerAndNestedRecordersRestoreTheirPredecessor) {
    ScopedMessageRecorder outer;
    showMessage("first");
    {
        ScopedMessageRecorder inner(false);
        showMessage("second");
        EXPECT_FALSE(askOkAbort("question"));
        EXPECT_EQ(inner.messages(), (std::vector<std::string>{"second", "question"}));
    }
    EXPECT_TRUE(askOkAbort("again"));
    EXPECT_EQ(outer.messages(), (std::vector<std::string>{"first", "again"}));
}
