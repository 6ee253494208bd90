#pragma once
// An application of the given class on the offscreen platform for the whole
// test program, made before the first test and kept until the end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orv::test {

template <class Application>
class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "orv_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<Application>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<Application> m_app;
};

// Registers the environment for the application class (from one file of a
// test program only).
template <class Application>
bool RegisterQtTestEnvironment() {
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment<Application>);
    return true;
}

}  // namespace orv::test
