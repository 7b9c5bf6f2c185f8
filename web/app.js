// The page: wires the touch surface, the buttons, the keyboard and the settings to the gesture
// logic and the request sender.

import {ModalSheet} from './dialog.js';
import {TouchpadGestures} from './gestures.js';
import {KeyboardInput, ModState} from './keyboard.js';
import {PointerMotion, ScrollCoaster, ScrollMotion} from './motion.js';
import {takePairingKey} from './pairing.js';
import {Connection, RequestSender} from './sender.js';
import {loadSettings, saveSettings, SPEED_MAX, SPEED_MIN} from './settings.js';
import {InputStream, streamUrl} from './stream.js';
import {createTransport} from './transport.js';

function touchList(touches) {
    const list = [];
    for (let i = 0; i < touches.length; i++) {
        const touch = touches[i];
        list.push({
            id: touch.identifier,
            x: touch.clientX,
            y: touch.clientY,
            rx: touch.radiusX,
            ry: touch.radiusY,
            force: touch.force,
        });
    }
    return list;
}

const CONNECTION_TEXT = {
    [Connection.NO_NETWORK]: 'This phone is offline: clicks and moves are not sent.',
    [Connection.LOST]: 'Connection to the PC lost. Reconnecting\u2026',
    [Connection.SLOW]: 'The PC is answering slowly\u2026',
    [Connection.REFUSED]: 'The PC is not accepting input right now.',
};
const PAIRING_TEXT = 'This phone is not paired with the PC. Scan the QR code on the PC again.';
const TYPING_OFF_TEXT = 'Typing needs the pairing key. On the PC, tick \u201cRequire pairing ' +
    'key\u201d in Velquor\u2019s tray menu, then scan the QR code on the PC again.';

// The page marks itself ready only once every part of it listens.
function main() {
    const page = openPage();
    const status = setUpStatus();
    const keyboardMessage = document.getElementById('keyboard-message');
    const stream = setUpPairing(page, status);
    const sender = setUpSender(page, stream, status, keyboardMessage);
    const canVibrate = typeof navigator.vibrate === 'function';
    const tick = hapticTick(page, canVibrate);
    const touchpad = setUpTouchpad(page, sender, tick);
    const buttonReleases = setUpMouseButtons(sender, touchpad.gestures, tick);
    setUpLeaving(sender, touchpad, buttonReleases);
    setUpNetworkEvents(sender);
    setUpHistoryButtons(sender, touchpad.gestures, tick);
    setUpKeyboard(sender, touchpad.gestures, tick);
    setUpFullscreen();
    setUpSettingsPanel(page.settings, canVibrate, (changed) => {
        page.settings = changed;
        saveSettings(page.storage, page.settings);
        touchpad.configure(page.settings);
    });
    stopPageGestures();
    status.show();
    document.documentElement.dataset.ready = 'true';
}

// What the page keeps between events: where settings are stored, the settings, and the pairing
// key taken from the address.
function openPage() {
    const storage = (() => {
        try {
            return window.localStorage;
        } catch {
            return null;
        }
    })();
    return {
        storage,
        settings: loadSettings(storage),
        pairingKey: takePairingKey({location: window.location, history: window.history, storage}),
    };
}

// The banner says what keeps input from reaching the PC; while nothing can, the pad and the keys
// look disabled.
function setUpStatus() {
    const banner = document.getElementById('banner');
    const status = {
        connection: Connection.PC_ANSWERS,
        unpaired: false,
        show() {
            const text = status.unpaired ? PAIRING_TEXT : CONNECTION_TEXT[status.connection];
            banner.hidden = !text;
            banner.textContent = text ?? '';
            banner.dataset.state = status.unpaired ? 'unpaired' : status.connection;
            const unusable = status.connection === Connection.NO_NETWORK ||
                status.connection === Connection.LOST;
            document.body.classList.toggle('unusable', unusable);
            for (const element of document.querySelectorAll('.key, .special')) {
                if (unusable) {
                    element.setAttribute('aria-disabled', 'true');
                } else {
                    element.removeAttribute('aria-disabled');
                }
            }
        },
    };
    return status;
}

// The input stream, opened with the pairing key, and a key scanned while the page is open.
function setUpPairing(page, status) {
    const stream = new InputStream(
        window.WebSocket, streamUrl(window.location), {pairingKey: () => page.pairingKey});
    // A QR code scanned while this page is open may change only the address's fragment: the
    // browser keeps the page, so the new key is taken here.
    window.addEventListener('hashchange', () => {
        const fresh = takePairingKey(
            {location: window.location, history: window.history, storage: page.storage});
        if (fresh !== null && fresh !== page.pairingKey) {
            page.pairingKey = fresh;
            status.unpaired = false;
            status.show();
            stream.keyChanged();
        }
    });
    return stream;
}

function setUpSender(page, stream, status, keyboardMessage) {
    const transport = createTransport(fetch.bind(window), {pairingKey: () => page.pairingKey});
    return new RequestSender(transport, {
        stream,
        onConnection: (state) => {
            status.connection = state;
            status.show();
        },
        onRefused: (reason) => {
            if (reason === 'pairing-off') {
                keyboardMessage.textContent = TYPING_OFF_TEXT;
                keyboardMessage.hidden = false;
            } else {
                status.unpaired = true;
                status.show();
            }
        },
        onSkipped: (count) => {
            keyboardMessage.textContent = `${count} character${
                count === 1 ? '' : 's'} could not be typed with the PC's keyboard layout.`;
            keyboardMessage.hidden = false;
        },
    });
}

// A short vibration for each click, when the user wants it. canVibrate is checked once for this
// browser; a phone without a vibration motor has no setting for it.
function hapticTick(page, canVibrate) {
    return () => {
        if (canVibrate && page.settings.haptics) {
            try {
                navigator.vibrate(10);
            } catch {
                // Some browsers refuse vibration without a user gesture: a click works anyway.
            }
        }
    };
}

// The pad's touches through the gesture logic and the motion curves to the sender.
function setUpTouchpad(page, sender, tick) {
    const pad = document.getElementById('pad');
    const pointer = new PointerMotion(page.settings);
    const vertical = new ScrollMotion(page.settings);
    const horizontal = new ScrollMotion({...page.settings, horizontal: true});
    let scrollAxis = 'y';
    const scrollBy = (delta) => {
        if (scrollAxis === 'x') {
            sender.hwheel(horizontal.feed(delta));
        } else {
            sender.wheel(vertical.feed(delta));
        }
    };
    const coaster = new ScrollCoaster(scrollBy, {enabled: page.settings.coasting});
    const scrolling = {
        begin(axis) {
            scrollAxis = axis;
            vertical.begin();
            horizontal.begin();
            coaster.begin();
        },
        by(delta, t) {
            coaster.track(delta, t);
            scrollBy(delta);
        },
        end: (t) => coaster.release(t),
    };
    const gestures = new TouchpadGestures(
        gestureActions(pad, sender, tick, pointer, scrolling),
        {longPressDrag: page.settings.longPressDrag});
    listenToPad(pad, gestures, coaster);
    return {
        pad,
        gestures,
        coaster,
        configure(settings) {
            pointer.configure(settings);
            vertical.configure(settings);
            horizontal.configure(settings);
            coaster.configure(settings);
            gestures.configure(settings);
        },
    };
}

// What each gesture does on the PC; whatever clicks ticks first.
function gestureActions(pad, sender, tick, pointer, scrolling) {
    const clicking = (send) => (...args) => {
        tick();
        send(...args);
    };
    return {
        strokeBegin: (t) => pointer.begin(t),
        move: (dx, dy, t) => {
            const {x, y} = pointer.feed(dx, dy, t);
            sender.move(x, y);
        },
        scrollBegin: (axis) => scrolling.begin(axis),
        scroll: (dy, t) => scrolling.by(dy, t),
        hscroll: (dx, t) => scrolling.by(dx, t),
        scrollEnd: (t) => scrolling.end(t),
        click: clicking(() => sender.click('left')),
        doubleClick: clicking(() => sender.doubleClick()),
        rightClick: clicking(() => sender.click('right')),
        middleClick: clicking(() => sender.click('middle')),
        history: clicking((direction) => sender.backForward(direction)),
        down: clicking(() => {
            pad.classList.add('dragging');
            sender.down('left');
        }),
        up: () => {
            pad.classList.remove('dragging');
            sender.up('left');
        },
    };
}

// Every touch on the pad is ours: no scrolling, zooming, text selection or callout.
function listenToPad(pad, gestures, coaster) {
    const onPadTouch = (handler) => (event) => {
        event.preventDefault();
        pad.classList.add('used');
        handler(touchList(event.targetTouches), event.timeStamp, touchList(event.changedTouches));
        pad.classList.toggle('touched', event.targetTouches.length > 0);
    };
    const options = {passive: false};
    pad.addEventListener(
        'touchstart', onPadTouch((list, t) => {
            // A finger on the pad stops a coasting scroll, as on a phone.
            coaster.stop();
            gestures.start(list, t);
        }),
        options);
    pad.addEventListener('touchmove', onPadTouch((list, t) => gestures.move(list, t)), options);
    pad.addEventListener(
        'touchend', onPadTouch((list, t, changed) => gestures.end(list, t, changed)), options);
    pad.addEventListener('touchcancel', (event) => {
        event.preventDefault();
        pad.classList.remove('touched', 'dragging');
        gestures.cancel();
    }, options);
}

// The mouse buttons press while held, like a touchpad's: a drag can use a button and a finger on
// the pad. A keyboard, a switch or a screen reader activates them by a click event without a
// pointer: that is a whole click. Returns for each button what lets it go.
function setUpMouseButtons(sender, gestures, tick) {
    const buttonReleases = [];
    for (const element of document.querySelectorAll('[data-button]')) {
        const button = element.dataset.button;
        let pointerId = null;
        // Only the pointer that pressed lets go: a second finger on the same button comes and
        // goes without a press of its own. Leaving the page releases whatever holds it.
        const release = (event) => {
            if (pointerId !== null && (event === undefined || event.pointerId === pointerId)) {
                pointerId = null;
                element.classList.remove('pressed');
                sender.up(button);
            }
        };
        buttonReleases.push(release);
        element.addEventListener('pointerdown', (event) => {
            event.preventDefault();
            if (pointerId !== null || event.button > 0) {
                return;
            }
            pointerId = event.pointerId;
            element.setPointerCapture?.(event.pointerId);
            element.classList.add('pressed');
            gestures.flush();
            tick();
            sender.down(button);
        });
        element.addEventListener('pointerup', release);
        element.addEventListener('pointercancel', release);
        element.addEventListener('lostpointercapture', release);
        element.addEventListener('click', (event) => {
            // detail is the pointer's click count; 0 means no pointer pressed it.
            if (event.detail === 0) {
                gestures.flush();
                tick();
                sender.click(button);
            }
        });
    }
    return buttonReleases;
}

// Leaving the page (another app, the screen locked, focus elsewhere) ends the touches without a
// touchend and the buttons without a pointerup: whatever is held is released, after the moves
// already made.
function setUpLeaving(sender, touchpad, buttonReleases) {
    const releaseAll = () => {
        touchpad.coaster.stop();
        touchpad.gestures.cancel();
        for (const release of buttonReleases) {
            release();
        }
        touchpad.pad.classList.remove('touched', 'dragging');
    };
    document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'hidden') {
            releaseAll();
        } else {
            sender.check();
        }
    });
    window.addEventListener('pagehide', () => {
        releaseAll();
        sender.departing();
    });
    window.addEventListener('blur', releaseAll);
}

function setUpNetworkEvents(sender) {
    window.addEventListener('offline', () => sender.setNetworkUp(false));
    window.addEventListener('online', () => sender.setNetworkUp(true));
    if (navigator.onLine === false) {
        sender.setNetworkUp(false);
    }
}

function setUpHistoryButtons(sender, gestures, tick) {
    for (const element of document.querySelectorAll('[data-history]')) {
        element.addEventListener('click', () => {
            gestures.flush();
            tick();
            sender.backForward(element.dataset.history);
        });
    }
}

// Nothing on this page scrolls or zooms, except what the settings panel needs.
function stopPageGestures() {
    const panel = document.getElementById('settings');
    document.addEventListener('touchmove', (event) => {
        if (!panel.contains(event.target)) {
            event.preventDefault();
        }
    }, {passive: false});
    document.addEventListener('gesturestart', (event) => event.preventDefault());
    document.addEventListener('contextmenu', (event) => event.preventDefault());
}

function setUpKeyboard(sender, gestures, tick) {
    const panel = document.getElementById('keyboard');
    const opener = document.getElementById('open-keyboard');
    const field = document.getElementById('type-field');
    const modButtons = [...panel.querySelectorAll('[data-mod]')];

    const keyboard = new KeyboardInput({
        text: (text) => sender.text(text),
        key: (name, mods) => {
            gestures.flush();
            sender.key(name, mods);
        },
        onModifiers: (mods) => {
            for (const element of modButtons) {
                const state = mods[element.dataset.mod];
                element.setAttribute('aria-pressed', String(state !== ModState.OFF));
                element.classList.toggle('locked', state === ModState.LOCKED);
            }
        },
    });
    const apply = (value) => {
        if (value !== null) {
            field.value = value;
        }
    };

    opener.addEventListener('click', () => {
        const open = panel.hidden;
        panel.hidden = !open;
        document.querySelector('.app').classList.toggle('keyboard-open', open);
        opener.setAttribute('aria-expanded', String(open));
        if (open) {
            field.focus();
        } else {
            keyboard.reset();
            field.value = '';
        }
    });
    field.addEventListener('compositionstart', () => keyboard.compositionStart());
    field.addEventListener('compositionend', () => apply(keyboard.compositionEnd(field.value)));
    field.addEventListener(
        'input', (event) => apply(keyboard.input(field.value, event.isComposing)));
    field.addEventListener('beforeinput', (event) => {
        if (keyboard.beforeInput(event.inputType, field.value)) {
            event.preventDefault();
        }
    });
    field.addEventListener('keydown', (event) => {
        if (keyboard.keyDown(event.key, field.value, event)) {
            event.preventDefault();
            if (event.key === 'Enter') {
                field.value = '';
                keyboard.reset();
            }
        }
    });
    setUpKeyButtons(panel, modButtons, keyboard, field, apply, tick);
}

// The panel's modifier toggles and its keys the phone's keyboard lacks.
function setUpKeyButtons(panel, modButtons, keyboard, field, apply, tick) {
    for (const element of modButtons) {
        element.addEventListener('click', () => keyboard.toggleModifier(element.dataset.mod));
    }
    for (const element of panel.querySelectorAll('[data-key]')) {
        // Pressing a key must not take the focus from the field, or the phone's keyboard
        // would close.
        element.addEventListener('pointerdown', (event) => event.preventDefault());
        element.addEventListener('click', () => {
            tick();
            if (element.dataset.key === 'Enter') {
                apply(keyboard.input(field.value));
                field.value = '';
                keyboard.reset();
            }
            keyboard.press(element.dataset.key);
        });
    }
}

function setUpFullscreen() {
    const button = document.getElementById('fullscreen');
    if (!document.fullscreenEnabled || !document.documentElement.requestFullscreen) {
        return;
    }
    button.hidden = false;
    const label = () => {
        button.setAttribute(
            'aria-label', document.fullscreenElement ? 'Leave full screen' : 'Full screen');
    };
    button.addEventListener('click', () => {
        const request = document.fullscreenElement ?
            document.exitFullscreen() :
            document.documentElement.requestFullscreen({navigationUI: 'hide'});
        request?.catch?.(() => {});
    });
    document.addEventListener('fullscreenchange', label);
}

function setUpSettingsPanel(initial, canVibrate, onChange) {
    const panel = document.getElementById('settings');
    const speed = document.getElementById('speed');
    const speedValue = document.getElementById('speed-value');
    const scrollSpeed = document.getElementById('scroll-speed');
    const scrollSpeedValue = document.getElementById('scroll-speed-value');
    const switches = {
        acceleration: document.getElementById('acceleration'),
        naturalScrolling: document.getElementById('natural-scrolling'),
        coasting: document.getElementById('coasting'),
        longPressDrag: document.getElementById('long-press-drag'),
        haptics: document.getElementById('haptics'),
    };
    document.getElementById('haptics-row').hidden = !canVibrate;

    for (const range of [speed, scrollSpeed]) {
        range.min = String(SPEED_MIN);
        range.max = String(SPEED_MAX);
    }
    speed.value = String(initial.speed);
    scrollSpeed.value = String(initial.scrollSpeed);
    for (const [name, element] of Object.entries(switches)) {
        element.checked = initial[name];
    }

    const showSpeeds = () => {
        speedValue.textContent = `${Number(speed.value).toFixed(2)}x`;
        scrollSpeedValue.textContent = `${Number(scrollSpeed.value).toFixed(2)}x`;
    };
    showSpeeds();

    const changed = () => {
        showSpeeds();
        const settings = {speed: Number(speed.value), scrollSpeed: Number(scrollSpeed.value)};
        for (const [name, element] of Object.entries(switches)) {
            settings[name] = element.checked;
        }
        onChange(settings);
    };
    speed.addEventListener('input', changed);
    scrollSpeed.addEventListener('input', changed);
    for (const element of Object.values(switches)) {
        element.addEventListener('change', changed);
    }

    setUpSettingsDialog(panel, speed);
}

// A modal dialog: the rest of the page is inert while it is open, Escape closes it, and the focus
// goes back to the button that opened it.
function setUpSettingsDialog(panel, focusOnOpen) {
    const opener = document.getElementById('open-settings');
    const sheet = new ModalSheet(panel, opener);
    opener.addEventListener('click', () => sheet.open(focusOnOpen));
    document.getElementById('close-settings').addEventListener('click', () => sheet.close());
}

main();
