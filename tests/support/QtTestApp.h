#pragma once
// A QApplication on the offscreen platform for the whole test program,
// made before the first test and kept until the end.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace orv::test {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "orv_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

// Registers the environment once per program (include from one file only).
inline const bool kQtEnvironmentRegistered =
    (::testing::AddGlobalTestEnvironment(new QtTestEnvironment), true);

}  // namespace orv::test
