// The phone's keyboard to the PC's: a text field whose committed text is typed on the PC as the
// user types, a row of special keys, and sticky modifiers.
//
// Phone keyboards differ: Android's send `input` events without key codes and compose whole
// words (predictions, autocorrect) before they commit them, iOS sends key events for some keys
// only. So the field is read, not the keys: after each committed change the new value is
// compared with what was sent, and the difference goes out as Backspaces and text. Text still
// being composed is not sent; it is when the composition ends.
//
// Callbacks: text(s) types characters; key(name, mods) presses a key from the server's table
// with modifiers ('ctrl', 'alt', 'shift', 'super').

export const MODIFIERS = Object.freeze(['ctrl', 'alt', 'shift', 'super']);

// A modifier tapped once applies to the next key; tapped again while waiting it locks until
// tapped a third time.
export const ModState = Object.freeze({OFF: 'off', ONCE: 'once', LOCKED: 'locked'});

// The field is emptied when it grows this long, so that comparing stays cheap; a word still
// being composed is never cut.
const FIELD_LIMIT = 200;

function commonPrefix(a, b) {
    const x = [...a];
    const y = [...b];
    let i = 0;
    while (i < x.length && i < y.length && x[i] === y[i]) {
        i++;
    }
    return {kept: i, removed: x.length - i, added: y.slice(i).join('')};
}

// The key code of a key event that went to an input method.
const IME_KEY_CODE = 229;

export class KeyboardInput {
    constructor({text, key, onModifiers = () => {}}, {scheduler = globalThis} = {}) {
        this.sendText = text;
        this.sendKey = key;
        this.onModifiers = onModifiers;
        this.scheduler = scheduler;
        this.sent = '';
        this.composing = false;
        // Set from a compositionend until the task that ran it is over.
        this.compositionEnding = false;
        this.mods = Object.fromEntries(MODIFIERS.map((name) => [name, ModState.OFF]));
    }

    // Taps a modifier; returns its new state.
    toggleModifier(name) {
        const next = {
            [ModState.OFF]: ModState.ONCE,
            [ModState.ONCE]: ModState.LOCKED,
            [ModState.LOCKED]: ModState.OFF,
        }[this.mods[name]];
        this.mods[name] = next;
        this.onModifiers({...this.mods});
        return next;
    }

    activeModifiers() { return MODIFIERS.filter((name) => this.mods[name] !== ModState.OFF); }

    // A special key (Escape, Tab, arrows...) from the row, or Enter/Backspace from the field.
    press(name) {
        this.sendKey(name, this.activeModifiers());
        let changed = false;
        for (const name of MODIFIERS) {
            if (this.mods[name] === ModState.ONCE) {
                this.mods[name] = ModState.OFF;
                changed = true;
            }
        }
        if (changed) {
            this.onModifiers({...this.mods});
        }
    }

    compositionStart() { this.composing = true; }

    // Returns the value the field should be given (to empty a long one), or null.
    compositionEnd(value) {
        this.composing = false;
        this.compositionEnding = true;
        this.scheduler.setTimeout(() => {
            this.compositionEnding = false;
        }, 0);
        return this.sync(value);
    }

    // An `input` event: the field now holds `value`.
    input(value, isComposing = false) {
        if (isComposing || this.composing) {
            return null;
        }
        return this.sync(value);
    }

    // A `keydown` ({isComposing, keyCode} as the event has them); returns true when the key was
    // handled here and its default must not run. Key codes are not always given (229 on
    // Android): then the field's change tells.
    //
    // The Enter that confirms an input method's conversion belongs to the input method. Chrome
    // marks it isComposing; Safari sends it after compositionend, with key code 229 (not every
    // version: some give Enter's own code). Safari sends it while handling the key press that
    // ended the composition, so in the same task: an Enter in a later task is a press of its
    // own. A window of some milliseconds would also swallow the Enter that Android's keyboards
    // send just after they end the composition of a word, which is meant for the PC.
    keyDown(key, value, {isComposing = false, keyCode = 0} = {}) {
        if (isComposing || this.composing || keyCode === IME_KEY_CODE) {
            return false;
        }
        if (key === 'Enter' && this.compositionEnding) {
            return false;
        }
        if (key === 'Enter') {
            this.sync(value);
            this.press('Enter');
            return true;
        }
        if (key === 'Backspace' && value === '' && this.sent === '') {
            // Nothing in the field to delete, but the PC's text may have more.
            this.press('Backspace');
            return true;
        }
        if (key === 'Tab' || key === 'Escape') {
            this.press(key);
            return true;
        }
        return false;
    }

    // A `beforeinput` that some keyboards send for Backspace in an empty field (where the
    // field itself will not change, so no `input` follows). Returns true when handled.
    beforeInput(inputType, value) {
        if (this.composing) {
            return false;
        }
        if (inputType === 'deleteContentBackward' && value === '' && this.sent === '') {
            this.press('Backspace');
            return true;
        }
        if (inputType === 'insertLineBreak' || inputType === 'insertParagraph') {
            this.sync(value);
            this.press('Enter');
            return true;
        }
        return false;
    }

    // After Enter or when the keyboard closes: the next text starts afresh.
    reset() {
        this.sent = '';
        this.composing = false;
    }

    sync(value) {
        const {removed, added} = commonPrefix(this.sent, value);
        for (let i = 0; i < removed; i++) {
            this.press('Backspace');
        }
        if (added) {
            this.sendText(added);
        }
        this.sent = value;
        if ([...value].length > FIELD_LIMIT) {
            this.sent = '';
            return '';
        }
        return null;
    }
}
