#include "ui/logic/pairing_menu.h"

#include <utility>

#include "api/pairing_key.h"

namespace velquor {

PairingMenu::PairingMenu(PairingKey* pairing, Hooks hooks)
    : pairing_(pairing), hooks_(std::move(hooks)) {}

PairingMenuState PairingMenu::State() const {
    if (pairing_ == nullptr) {
        return {};
    }
    const bool required = pairing_->Required();
    return {true, required, required};
}

void PairingMenu::Show() {
    if (hooks_.show) {
        hooks_.show(State());
    }
}

void PairingMenu::RequireClicked() {
    if (pairing_ == nullptr) {
        Show();
        return;
    }
    After(pairing_->SetRequired(!pairing_->Required()));
}

void PairingMenu::NewKeyClicked() {
    if (pairing_ == nullptr || !pairing_->Required()) {
        // A stale click on a greyed item: a key while none is required would reach no phone.
        Show();
        return;
    }
    After(pairing_->NewKey());
}

void PairingMenu::After(const std::string& problem) {
    // A toolkit's check mark may have flipped on its own at the click: the state wins, also when
    // the change failed.
    Show();
    if (hooks_.urlChanged) {
        hooks_.urlChanged();
    }
    if (!problem.empty() && hooks_.report) {
        hooks_.report(problem);
    }
}

}  // namespace velquor
