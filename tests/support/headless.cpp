/*
 * Turns key names into the bytes the headless front end takes and gives each test a working
 * directory of its own. SetUp enters that directory, resets the screen and installs the front end,
 * and TearDown undoes this. In between, keys are queued on the front end, the program consumes
 * them, and the screen and files are read back.
 */
#include "support/headless.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "shell/shell.h"

namespace zv::testing {

std::string key(std::string_view name) {
    if (name == "Enter") return "\r";
    if (name == "Esc") return "\x1b";
    if (name == "Backspace") return "\b";
    if (name == "Up") return extendedKey(scanUp);
    if (name == "Down") return extendedKey(scanDown);
    if (name == "Left") return extendedKey(scanLeft);
    if (name == "Right") return extendedKey(scanRight);
    if (name == "Home") return extendedKey(scanHome);
    // Only the first character after F is checked, enough for stoi to find a number; "F0" and
    // "F12" then fail the range and give the empty string.
    if (name.size() >= 2 && name[0] == 'F' && name.size() <= 3 && std::isdigit(static_cast<unsigned char>(name[1]))) {
        int number = std::stoi(std::string(name.substr(1)));
        if (number >= 1 && number <= 10) return extendedKey(scanFunctionKey(number));
    }
    return "";
}

void HeadlessTest::SetUp() {
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/zvtest-XXXXXX";
    directory = ::mkdtemp(pattern);
    std::filesystem::current_path(directory);
    resetScreen();
    installFrontEnd(&front);
}

void HeadlessTest::TearDown() {
    installFrontEnd(nullptr);
    // The process leaves the directory before it is removed.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

void HeadlessTest::type(std::initializer_list<std::string_view> keys) {
    for (std::string_view item : keys) {
        // An item that equals a key name, such as "Up", is sent as that key, never as letters.
        std::string named = key(item);
        if (!named.empty()) front.type(named);
        else front.typeText(item);
    }
}

bool HeadlessTest::runProgramWithKeys(std::initializer_list<std::string_view> keys) {
    type(keys);
    try {
        runProgram();
        return true;
    } catch (const KeysExhausted&) {
        return false;
    }
}

std::string HeadlessTest::row(int r) const { return screenRowText(r); }

std::string HeadlessTest::rowText(int r) const {
    std::string text = screenRowText(r);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

const Cell& HeadlessTest::cell(int r, int c) const { return screen().at(r, c); }

void HeadlessTest::writeFile(const std::string& name, std::string_view bytes) const {
    std::ofstream out(directory / name, std::ios::binary);
    out << bytes;
}

std::string HeadlessTest::readFile(const std::string& name) const {
    std::ifstream in(directory / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HeadlessTest::exists(const std::string& name) const { return std::filesystem::exists(directory / name); }

}  // namespace zv::testing
