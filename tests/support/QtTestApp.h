#pragma once
// A QApplication on the offscreen platform for the whole test program,
// made before the first test and kept until the end.

#include <gtest/gtest.h>

#include <QApplication>

#include "support/QtTestEnvironment.h"

namespace orv::test {

// Registers the environment once per program (include from one file only).
inline const bool kQtEnvironmentRegistered = RegisterQtTestEnvironment<QApplication>();

}  // namespace orv::test
