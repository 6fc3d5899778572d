// Test fixtures: the whole program, or any part of it, on the headless
// front end in a temporary directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "state/state.h"
#include "console_testing/headless.h"

namespace zv::testing {

// Keys by name for scripts.
std::string
    key(std::string_view name);  // "Enter", "Esc", "Backspace", "Up", "Down", "Left", "Right", "Home", "F1".."F10"

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Each item is either a key name known to key() or text typed one key per character.
    void type(std::initializer_list<std::string_view> keys);
    // Runs the whole program until it leaves (F10) or the keys run out.
    // True when it left by F10.
    bool runProgramWithKeys(std::initializer_list<std::string_view> keys);

    std::string row(int r) const;      // the 80 characters of a screen row (code page 437)
    std::string rowText(int r) const;  // the same with trailing blanks removed
    const Cell& cell(int r, int c) const;

    void writeFile(const std::string& name, std::string_view bytes) const;
    std::string readFile(const std::string& name) const;
    bool exists(const std::string& name) const;

    HeadlessFrontEnd front;
    State state;
    std::filesystem::path directory;

private:
    std::filesystem::path previous_;
};

}  // namespace zv::testing
