// The display tests' main: Google Test's, with the checks for what the program would hide.

#include <gtest/gtest.h>

#include "tests/gui/HiddenFaults.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    gui::FailOnHiddenFaults();
    return RUN_ALL_TESTS();
}
