#include "sites_screens/selection.h"

#include "colors/colors.h"
#include "dialogs/keys.h"
#include "screen/console.h"
#include "picker/filelist.h"

namespace zv {
namespace {

constexpr const char* receivePattern = "*.RCV";
constexpr const char* transmitPattern = "*.XMT";

void askSiteKind(State& state) {
    clearScreen();
    putTextAt(12, 15, "Select (R)ecv or (T)rans Site File (Esc toExit)");
    lineEnd();
    waitForChoice(state, "RT\x1b");
    state.siteKind = state.lastKey;
}

// One pick for one kind of site file; false when it ends without a name,
// and the main menu follows.
bool pickSiteFile(State& state, const char* pattern, std::string& fileName) {
    state.filePattern = pattern;
    if (pickFile(state) == PickOutcome::ListingFailed) {
        // Nothing of this kind to list: the user chooses again from the kind prompt.
        if (selectSiteFiles(state) == SelectOutcome::MainMenu) return false;
        // What the last pick in there left belongs to this kind only when it
        // was a pick of this kind; a file of the other kind must not take its place.
        if (state.filePattern != pattern) state.pickedFileName.clear();
    }
    fileName = state.pickedFileName;
    applyNormalColors(state);
    if (fileName.empty()) return false;
    clearScreen();
    return true;
}

}  // namespace

SelectOutcome selectSiteFiles(State& state) {
    askSiteKind(state);
    if (state.siteKind == escText) return SelectOutcome::Returned;
    bool receiver = state.siteKind == "R";
    // A first choice goes on to the other kind until both files are chosen.
    for (;;) {
        bool picked = receiver ? pickSiteFile(state, receivePattern, state.receiveFileName)
                               : pickSiteFile(state, transmitPattern, state.transmitFileName);
        if (!picked) return SelectOutcome::MainMenu;
        const std::string& other = receiver ? state.transmitFileName : state.receiveFileName;
        if (!other.empty()) return SelectOutcome::Returned;
        receiver = !receiver;
    }
}

}  // namespace zv
