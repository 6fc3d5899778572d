/*
 * Creates real files and directories in a test directory, lists them on an in-memory screen and
 * compares the character cells, the cursor and the return value with expected text. Expected rows
 * are put together from 18-cell slots, four to a row, so a slot's number gives its row and column.
 * The free-space figure is fixed before each test, which makes the line under the entries
 * predictable. Tests that list again clear the screen first, because the expected rows count from
 * a listing that starts at the top. The last tests check that listed names open the right files
 * and that existence checks skip directories.
 */
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "services/disk.h"
#include "console_testing/diskfaults.h"
#include "picker/directory.h"
#include "picker/filelist.h"
#include "support/headless.h"

namespace zv {
namespace {

class DirectoryTest : public testing::HeadlessTest {
protected:
    // The free-space override is set outside the fixture object, so it would outlast a test;
    // TearDown takes it off again before the base class finishes.
    void SetUp() override {
        HeadlessTest::SetUp();
        overrideFreeDiskBytes(1234567);
        clearScreen();
    }
    void TearDown() override {
        overrideFreeDiskBytes(std::nullopt);
        HeadlessTest::TearDown();
    }
    void touch(const std::string& name) const { writeFile(name, name); }
    void makeDirectory(const std::string& name) const { std::filesystem::create_directory(directory / name); }
    // The name the file list reads back from the 12 name cells of a slot.
    std::string nameAt(int r, int c) const { return removeSpaces(row(r).substr(static_cast<std::size_t>(c - 1), 12)); }
};

// Builds the 18 cells of one entry: eight for the name, four for the dot and extension, six for
// the directory mark or blanks. slot("a", "rcv") gives "a", seven blanks, ".rcv" and six blanks.
// Longer names and extensions are cut to fit, and an empty extension leaves the dot's cell blank
// too.
std::string slot(std::string name, std::string extension, bool isDirectory = false) {
    name.resize(8, ' ');
    std::string cells = name + (extension.empty() ? "    " : ("." + extension + "   ").substr(0, 4));
    return cells + (isDirectory ? "<DIR> " : "      ");
}

std::string lowerCased(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// Two digits keep name order equal to number order up to 99, so entry i can be looked for in slot
// i.
std::string numbered(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d", i);
    return name;
}

TEST_F(DirectoryTest, FourFilesFillOneRowAndAFifthStartsTheNext) {
    for (const char* name : {"zz.rcv", "B.RCV", "site1.rcv", "a.rcv", "other.xmt"}) touch(name);
    EXPECT_TRUE(listDirectory("*.RCV"));
    EXPECT_EQ(rowText(1), "");
    // The order ignores case: "B" stands between "a" and "site1". Four slots take 72 cells, and
    // the last 8 of the 80 stay blank.
    EXPECT_EQ(row(2),
              slot("a", "rcv") + slot("B", "RCV") + slot("site1", "rcv") + slot("zz", "rcv") + std::string(8, ' '));
    EXPECT_EQ(rowText(3), " 1234567 Bytes free");
    EXPECT_EQ(rowText(4), "");
    EXPECT_EQ(cursorRow(), 4);
    EXPECT_EQ(cursorColumn(), 1);

    touch("C.RCV");
    clearScreen();
    EXPECT_TRUE(listDirectory("*.RCV"));
    EXPECT_EQ(row(2).substr(0, entrySlotWidth), slot("a", "rcv"));
    EXPECT_EQ(row(2).substr(entrySlotWidth, entrySlotWidth), slot("B", "RCV"));
    // rowText drops trailing blanks, so the last slot of a row is compared by its 12 name cells
    // only.
    EXPECT_EQ(rowText(3), slot("zz", "rcv").substr(0, 12)) << "the fifth slot opens row 3";
    EXPECT_EQ(rowText(4), " 1234567 Bytes free");
}

TEST_F(DirectoryTest, DirectoriesAreMarkedAndBareNamesHaveBlankExtensions) {
    makeDirectory("OLD.RCV");
    touch("README");
    touch("site1.rcv");
    EXPECT_TRUE(listDirectory("*.RCV"));
    EXPECT_EQ(rowText(2), slot("OLD", "RCV", true) + slot("site1", "rcv").substr(0, 12));

    clearScreen();
    EXPECT_TRUE(listDirectory("*.*"));
    EXPECT_EQ(rowText(2), slot("OLD", "RCV", true) + slot("README", "") + slot("site1", "rcv").substr(0, 12));
    // The second slot begins at offset 18 and its extension cells 8 further on; all four must be
    // blank, the dot's included.
    EXPECT_EQ(row(2).substr(18 + 8, 4), "    ");
}

TEST_F(DirectoryTest, HiddenAndSpecialEntriesAreNeverListed) {
    touch(".hidden.rcv");
    makeDirectory(".git");
    ASSERT_EQ(::mkfifo((directory / "pipe.rcv").c_str(), 0644), 0);
    touch("site1.rcv");
    EXPECT_TRUE(listDirectory("*.*"));
    EXPECT_EQ(rowText(2), slot("site1", "rcv").substr(0, 12));
}

// 84 entries fill 21 rows of four, rows 2 to 22, with the free-space line on row 23 and the cursor
// on 24. One more entry needs row 23 and pushes the free-space line to 24, so its line end scrolls
// the screen by one row.
TEST_F(DirectoryTest, EightyFourEntriesFitAndTheEightyFifthScrolls) {
    for (int i = 0; i < 84; ++i) touch(numbered(i) + ".RCV");
    EXPECT_TRUE(listDirectory("*.RCV"));
    EXPECT_EQ(rowText(1), "");
    EXPECT_EQ(row(2).substr(0, 72), slot("F00", "RCV") + slot("F01", "RCV") + slot("F02", "RCV") + slot("F03", "RCV"));
    EXPECT_EQ(row(22).substr(54, 18), slot("F83", "RCV"));
    EXPECT_EQ(rowText(23), " 1234567 Bytes free");
    EXPECT_EQ(rowText(24), "");

    touch("F84.RCV");
    clearScreen();
    EXPECT_TRUE(listDirectory("*.RCV"));
    EXPECT_EQ(row(1).substr(0, 18), slot("F00", "RCV")) << "everything moved up one row";
    EXPECT_EQ(rowText(22), slot("F84", "RCV").substr(0, 12));
    EXPECT_EQ(rowText(23), " 1234567 Bytes free");
    EXPECT_EQ(rowText(24), "");
    EXPECT_EQ(cursorRow(), 24);
}

TEST_F(DirectoryTest, FreeSpaceLineStartsWithABlank) {
    touch("site1.rcv");
    for (std::uint64_t bytes : {1234567ull, 12345678ull}) {
        SCOPED_TRACE(bytes);
        overrideFreeDiskBytes(bytes);
        clearScreen();
        EXPECT_TRUE(listDirectory("*.RCV"));
        EXPECT_EQ(rowText(3), " " + std::to_string(bytes) + " Bytes free");
        EXPECT_EQ(cell(3, 1).ch, ' ');
        // Column 19 holds an "e" of "free" for both figures: the last letter with seven digits,
        // the one before it with eight.
        EXPECT_EQ(cell(3, 19).ch, 'e');
    }
}

TEST_F(DirectoryTest, NothingMatchingWritesOnlyTheLineEnd) {
    touch("site1.xmt");
    makeDirectory("sub");
    touch("sub/inner.rcv");
    // Files that some of these patterns would find if a path or drive were followed do exist, such
    // as sub/inner.rcv and site1.xmt. The listing must return false for them, not throw.
    for (const char* pattern : {"*.RCV", "sub/*.RCV", "../*/*.RCV", "sub\\", "C:", "C:*.XMT", "/tmp/*.*", ""}) {
        SCOPED_TRACE(pattern);
        clearScreen();
        EXPECT_FALSE(listDirectory(pattern));
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(rowText(r), "") << "row " << r;
        EXPECT_EQ(cursorRow(), 2);
        EXPECT_EQ(cursorColumn(), 1);
    }
}

TEST_F(DirectoryTest, WhatTheListShowsOpensTheFileItShowed) {
    writeFile("site long name.rcv", "1\r\n");
    writeFile("sitelongname2.rcv", "2\r\n");
    writeFile("a.b.rcv", "3\r\n");
    writeFile("Site1.rcv", "4\r\n");
    writeFile("notes.rcvbak", "5\r\n");
    EXPECT_TRUE(listDirectory("*.RCV"));
    // Slots follow the order of the real names, not of the aliases: "site long name" comes before
    // "Site1" because a blank sorts before "1", and "sitelongname2" comes after it.
    EXPECT_EQ(row(2).substr(0, 72),
              slot("AB~1", "RCV") + slot("SITELO~1", "RCV") + slot("Site1", "rcv") + slot("SITELO~2", "RCV"));
    EXPECT_EQ(rowText(3), " 1234567 Bytes free") << "notes.rcvbak is not a .RCV file";
    const std::string before = row(2);
    clearScreen();
    EXPECT_TRUE(listDirectory("*.RCV"));
    EXPECT_EQ(row(2), before) << "aliases stay the same from one listing to the next";

    // Each file holds its own digit, so reading by the shown name proves which file an alias leads
    // to; the order here is that of the slots.
    const std::vector<std::string> expected = {"3\r\n", "1\r\n", "4\r\n", "2\r\n"};
    for (int slotIndex = 0; slotIndex < 4; ++slotIndex) {
        std::string name = nameAt(2, 1 + entrySlotWidth * slotIndex);
        SCOPED_TRACE(name);
        EXPECT_EQ(readTextFile(name), expected[static_cast<std::size_t>(slotIndex)]);
        EXPECT_EQ(readTextFile(lowerCased(name)), expected[static_cast<std::size_t>(slotIndex)]);
    }
}

TEST_F(DirectoryTest, FileExistsForOrdinaryFilesOnly) {
    touch("site1.rcv");
    touch(".hidden.xmt");
    makeDirectory("OLD.XMT");
    makeDirectory("NEW.RCV");
    struct Case {
        const char* name;
        bool exists;
    };
    // A wildcard counts as existing when at least one ordinary, visible file matches. "*.RCV" is
    // true through site1.rcv although the directory NEW.RCV matches too, while "*.XMT" finds only
    // a directory and a hidden file.
    for (const Case& c : std::vector<Case>{
             {"site1.rcv", true},
             {"SITE1.RCV", true},
             {"Site1.Rcv", true},
             {"*.RCV", true},
             {"S?TE1.*", true},
             {"site2.rcv", false},
             {"OLD.XMT", false},
             {"*.XMT", false},
             {".hidden.xmt", false},
             {"./site1.rcv", false},
             {"C:site1.rcv", false},
             {"", false}}) {
        EXPECT_EQ(fileExists(c.name), c.exists) << c.name;
    }
    clearScreen();
    EXPECT_TRUE(listDirectory("*.XMT")) << "the existence test leaves later listings alone";
    EXPECT_EQ(row(2).substr(0, 18), slot("OLD", "XMT", true));
}

}  // namespace
}  // namespace zv
