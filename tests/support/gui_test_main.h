/*
 * Gives widget tests a main built on QApplication instead of QCoreApplication.
 */
#pragma once

#include "support/test_main.h"

#include <QApplication>

namespace pelvorin {
}
using namespace pelvorin;

#define PELVORIN_TEST_MAIN(TestObject) PELVORIN_TEST_MAIN_WITH(QApplication, TestObject)
