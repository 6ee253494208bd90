// Every scenario program runs as a login session of its own: the programs it
// starts find their runtime folder (and the program's single-instance lock in
// it) in a private folder, so a program the user has open, or one that a
// scenario running beside it has started, never stands in their way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/TempDir.h"

namespace {

class PrivateSession : public ::testing::Environment {
public:
    void SetUp() override {
        m_runtime = std::make_unique<orv::test::TempDir>();
        ::setenv("XDG_RUNTIME_DIR", m_runtime->path().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        m_runtime.reset();
    }

private:
    std::unique_ptr<orv::test::TempDir> m_runtime;
};

[[maybe_unused]] ::testing::Environment* const g_session =
    ::testing::AddGlobalTestEnvironment(new PrivateSession);

}  // namespace
