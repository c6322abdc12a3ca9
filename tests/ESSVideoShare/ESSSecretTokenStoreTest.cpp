#include "ESSVideoShare/ESSSecretTokenStore.h"

#include "UploadFixtures.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

// The desktop's store may be missing (no session bus, no keyring) or locked: the caller still
// gets one answer, later and on the main thread, never a wait on the main thread.
TEST(SecretTokenStore, AnswersOnceOnTheMainThreadWhateverTheDesktopHas)
{
    ESSSecretTokenStore store;
    int answers = 0;
    bool onMain = false;
    QString token, error;
    store.lookup([&](const QString& t, const QString& e) {
        ++answers;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        token = t;
        error = e;
    });
    EXPECT_EQ(answers, 0);
    ASSERT_TRUE(uploadtest::runUntil([&] { return answers > 0; }, 30000));
    uploadtest::runUntil([] { return false; }, 100);
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(token.isEmpty() || error.isEmpty()); // a token, or why there is none
}

} // namespace
