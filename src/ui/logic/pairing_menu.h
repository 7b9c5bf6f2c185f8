#pragma once

#include <functional>
#include <string>

namespace velquor {

class PairingKey;

// What the tray menu's two pairing items show: "Require &pairing key", ticked while a key is
// required, and "&New pairing key", which only makes sense while one is.
struct PairingMenuState {
    bool available = false;  // false: the program runs without pairing; both items greyed
    bool required = false;
    bool newKeyEnabled = false;
    bool operator==(const PairingMenuState&) const = default;
};

// The pairing items' behaviour, the same in every front end: the toolkit shows the state and
// passes the clicks on; turning pairing on or off, the new key, keeping them and saying what
// went wrong happen here. Everything is called on the UI thread.
class PairingMenu {
public:
    struct Hooks {
        // The items must show this state now.
        std::function<void(const PairingMenuState&)> show;
        // The phone's address changed: a QR code on the screen must show the new one.
        std::function<void()> urlChanged;
        // Something the user must know, as one sentence.
        std::function<void(const std::string&)> report;
    };

    // Without a pairing key the items do nothing.
    PairingMenu(PairingKey* pairing, Hooks hooks);

    PairingMenuState State() const;
    // Shows the state as it stands (once the menu exists, and again after any change).
    void Show();
    // "Require &pairing key": turns pairing on when off, off when on.
    void RequireClicked();
    // "&New pairing key": paired phones must scan the new key.
    void NewKeyClicked();

private:
    void After(const std::string& problem);

    PairingKey* pairing_;
    Hooks hooks_;
};

}  // namespace velquor
