/*
 * Prints a search's matches as fixed-width slots and a closing free-space line, and tests whether
 * an ordinary file matches. The file list reads names back from the screen by column, so slot
 * layout matters beyond appearance. A DeviceError from the search becomes false.
 */
#include "picker/directory.h"

#include <algorithm>
#include <string>
#include <vector>

#include "screen/console.h"
#include "services/disk.h"

namespace zv {
namespace {

constexpr std::size_t patternLimit = 256;

std::string padded(std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

// Name part to 8 cells, "." and extension to 4 (or 4 blanks), then the mark.
std::string entrySlot(const DirectoryEntry& entry) {
    // The parts take 8 + 4 + 6 = 18 cells, entrySlotWidth; padding never cuts, so a longer name
    // would widen the slot.
    std::string slot = padded(entry.name, 8);
    slot += entry.extension.empty() ? std::string(4, ' ') : padded("." + entry.extension, 4);
    slot += entry.directory ? "<DIR> " : std::string(6, ' ');
    return slot;
}

void writeSlot(const DirectoryEntry& entry) {
    if (cursorColumn() + entrySlotWidth - 1 >= screenColumns) lineEnd();
    putText(entrySlot(entry));
}

}  // namespace

bool listDirectory(std::string_view pattern) {
    std::string wanted(pattern.substr(0, patternLimit));
    // A bare drive or directory lists everything in it: "C:" becomes "C:*.*".
    if (!wanted.empty() && (wanted.back() == ':' || wanted.back() == '\\')) wanted += "*.*";
    lineEnd();
    std::vector<DirectoryEntry> entries;
    try {
        entries = findEntries(wanted, true);
    } catch (const DeviceError&) {
        return false;  // a drive, a path or an unreadable directory: nothing to list
    }
    if (entries.empty()) return false;
    for (const DirectoryEntry& entry : entries) writeSlot(entry);
    lineEnd();
    // isFreeSpaceLine in the file list matches this exact shape, so change both together.
    putText(" " + std::to_string(freeDiskBytes()) + " Bytes free");
    lineEnd();
    return true;
}

bool fileExists(std::string_view name) {
    try {
        return !findEntries(name, false).empty();
    } catch (const DeviceError&) {
        return false;
    }
}

}  // namespace zv
