#pragma once
// One QApplication for a GoogleTest binary of widget tests, made before the first test and
// destroyed after the last. Include it in exactly one source file of the binary.
#include <QApplication>

#include <gtest/gtest.h>

namespace trawlet::testing {

class QtTestApp : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "trawlet-test";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override { delete m_app; }

private:
    QApplication* m_app = nullptr;
};

inline const auto* const kQtTestApp = ::testing::AddGlobalTestEnvironment(new QtTestApp);

}  // namespace trawlet::testing
