#pragma once

#include "support/test_main.h"

#include <QApplication>

#define PELVORIN_TEST_MAIN(TestObject) PELVORIN_TEST_MAIN_WITH(QApplication, TestObject)
