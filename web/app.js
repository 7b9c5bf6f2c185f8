// The page: wires the touch surface, the buttons, the keyboard and the settings to the gesture
// logic and the request sender.

import {TouchpadGestures} from './gestures.js';
import {KeyboardInput, ModState} from './keyboard.js';
import {PointerMotion, ScrollCoaster, ScrollMotion} from './motion.js';
import {takePairingKey} from './pairing.js';
import {Connection, RequestSender} from './sender.js';
import {loadSettings, saveSettings, SPEED_MAX, SPEED_MIN} from './settings.js';
import {InputStream, streamUrl} from './stream.js';
import {createTransport} from './transport.js';

function touchList(event) {
    const list = [];
    for (let i = 0; i < event.targetTouches.length; i++) {
        const touch = event.targetTouches[i];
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
    [Connection.OFFLINE]: 'This phone is offline: clicks and moves are not sent.',
    [Connection.LOST]: 'Connection to the PC lost. Reconnecting\u2026',
    [Connection.SLOW]: 'The PC is answering slowly\u2026',
    [Connection.REFUSED]: 'The PC is not accepting input right now.',
};
const PAIRING_TEXT = 'This phone is not paired with the PC. Scan the QR code on the PC again.';
const TYPING_OFF_TEXT = 'Typing needs the pairing key. On the PC, tick \u201cRequire pairing ' +
    'key\u201d in Velquor\u2019s tray menu, then scan the QR code on the PC again.';

function main() {
    const storage = (() => {
        try {
            return window.localStorage;
        } catch {
            return null;
        }
    })();
    let settings = loadSettings(storage);
    let pairingKey =
        takePairingKey({location: window.location, history: window.history, storage});

    const pad = document.getElementById('pad');
    const banner = document.getElementById('banner');
    const keyboardMessage = document.getElementById('keyboard-message');

    let connection = Connection.ONLINE;
    let unpaired = false;
    const showBanner = () => {
        const text = unpaired ? PAIRING_TEXT : CONNECTION_TEXT[connection];
        banner.hidden = !text;
        banner.textContent = text ?? '';
        banner.dataset.state = unpaired ? 'unpaired' : connection;
        const unusable = connection === Connection.OFFLINE || connection === Connection.LOST;
        document.body.classList.toggle('offline', unusable);
        for (const element of document.querySelectorAll('.key, .special')) {
            if (unusable) {
                element.setAttribute('aria-disabled', 'true');
            } else {
                element.removeAttribute('aria-disabled');
            }
        }
    };

    // A QR code scanned while this page is open may change only the address's fragment: the
    // browser keeps the page, so the new key is taken here.
    window.addEventListener('hashchange', () => {
        const fresh =
            takePairingKey({location: window.location, history: window.history, storage});
        if (fresh !== null && fresh !== pairingKey) {
            pairingKey = fresh;
            unpaired = false;
            showBanner();
            stream.keyChanged();
        }
    });

    const stream = new InputStream(
        window.WebSocket, streamUrl(window.location), {pairingKey: () => pairingKey});
    const sender =
        new RequestSender(createTransport(fetch.bind(window), {pairingKey: () => pairingKey}), {
            stream,
            onConnection: (state) => {
                connection = state;
                showBanner();
            },
            onRefused: (reason) => {
                if (reason === 'pairing-off') {
                    keyboardMessage.textContent = TYPING_OFF_TEXT;
                    keyboardMessage.hidden = false;
                } else {
                    unpaired = true;
                    showBanner();
                }
            },
            onSkipped: (count) => {
                keyboardMessage.textContent = `${count} character${
                    count === 1 ? '' : 's'} could not be typed with the PC's keyboard layout.`;
                keyboardMessage.hidden = false;
            },
        });
    // Checked once for this browser; a phone without a vibration motor has no setting for it.
    const canVibrate = typeof navigator.vibrate === 'function';
    const tick = () => {
        if (canVibrate && settings.haptics) {
            try {
                navigator.vibrate(10);
            } catch {
                // Some browsers refuse vibration without a user gesture: a click works anyway.
            }
        }
    };

    const pointer = new PointerMotion(settings);
    const vertical = new ScrollMotion(settings);
    const horizontal = new ScrollMotion({...settings, horizontal: true});
    let scrollAxis = 'y';
    const scrollBy = (delta) => {
        if (scrollAxis === 'x') {
            sender.hwheel(horizontal.feed(delta));
        } else {
            sender.wheel(vertical.feed(delta));
        }
    };
    const coaster = new ScrollCoaster(scrollBy, {enabled: settings.coasting});

    const gestures = new TouchpadGestures(
        {
            strokeBegin: (t) => pointer.begin(t),
            move: (dx, dy, t) => {
                const {x, y} = pointer.feed(dx, dy, t);
                sender.move(x, y);
            },
            scrollBegin: (axis) => {
                scrollAxis = axis;
                vertical.begin();
                horizontal.begin();
                coaster.begin();
            },
            scroll: (dy, t) => {
                coaster.track(dy, t);
                scrollBy(dy);
            },
            hscroll: (dx, t) => {
                coaster.track(dx, t);
                scrollBy(dx);
            },
            scrollEnd: (t) => coaster.release(t),
            click: () => {
                tick();
                sender.click('left');
            },
            doubleClick: () => {
                tick();
                sender.doubleClick();
            },
            rightClick: () => {
                tick();
                sender.click('right');
            },
            middleClick: () => {
                tick();
                sender.click('middle');
            },
            history: (direction) => {
                tick();
                sender.backForward(direction);
            },
            down: () => {
                tick();
                pad.classList.add('dragging');
                sender.down('left');
            },
            up: () => {
                pad.classList.remove('dragging');
                sender.up('left');
            },
        },
        {longPressDrag: settings.longPressDrag});

    // Every touch on the pad is ours: no scrolling, zooming, text selection or callout.
    const onPadTouch = (handler) => (event) => {
        event.preventDefault();
        pad.classList.add('used');
        handler(touchList(event), event.timeStamp);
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
    pad.addEventListener('touchend', onPadTouch((list, t) => gestures.end(list, t)), options);
    pad.addEventListener('touchcancel', (event) => {
        event.preventDefault();
        pad.classList.remove('touched', 'dragging');
        gestures.cancel();
    }, options);

    // The mouse buttons press while held, like a touchpad's: a drag can use a button and a
    // finger on the pad. A keyboard, a switch or a screen reader activates them by a click
    // event without a pointer: that is a whole click.
    const buttonReleases = [];
    for (const element of document.querySelectorAll('[data-button]')) {
        const button = element.dataset.button;
        let pointerId = null;
        const release = () => {
            if (pointerId !== null) {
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

    // Leaving the page (another app, the screen locked, focus elsewhere) ends the touches
    // without a touchend and the buttons without a pointerup: whatever is held is released,
    // after the moves already made.
    const releaseAll = () => {
        coaster.stop();
        gestures.cancel();
        for (const release of buttonReleases) {
            release();
        }
        pad.classList.remove('touched', 'dragging');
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

    window.addEventListener('offline', () => sender.setOffline(true));
    window.addEventListener('online', () => sender.setOffline(false));
    if (navigator.onLine === false) {
        sender.setOffline(true);
    }

    for (const element of document.querySelectorAll('[data-history]')) {
        element.addEventListener('click', () => {
            gestures.flush();
            tick();
            sender.backForward(element.dataset.history);
        });
    }

    setUpKeyboard(sender, gestures, tick);
    setUpFullscreen();
    setUpSettingsPanel(settings, canVibrate, (changed) => {
        settings = changed;
        saveSettings(storage, settings);
        pointer.configure(settings);
        vertical.configure(settings);
        horizontal.configure(settings);
        coaster.configure(settings);
        gestures.configure(settings);
    });

    // Nothing on this page scrolls or zooms, except what the settings panel needs.
    const panel = document.getElementById('settings');
    document.addEventListener('touchmove', (event) => {
        if (!panel.contains(event.target)) {
            event.preventDefault();
        }
    }, options);
    document.addEventListener('gesturestart', (event) => event.preventDefault());
    document.addEventListener('contextmenu', (event) => event.preventDefault());
    showBanner();
    document.documentElement.dataset.ready = 'true';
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
        if (keyboard.keyDown(event.key, field.value, event.isComposing)) {
            event.preventDefault();
            if (event.key === 'Enter') {
                field.value = '';
                keyboard.reset();
            }
        }
    });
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
    const opener = document.getElementById('open-settings');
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

    // A modal dialog: the rest of the page is inert while it is open, Escape closes it, and
    // the focus goes back to the button that opened it.
    opener.addEventListener('click', () => {
        if (!panel.open) {
            panel.showModal();
            speed.focus();
        }
    });
    document.getElementById('close-settings').addEventListener('click', () => panel.close());
    // A modal dialog lets Tab leave for the browser's own controls; here the focus goes round.
    panel.addEventListener('keydown', (event) => {
        if (event.key !== 'Tab') {
            return;
        }
        const focusable = [...panel.querySelectorAll('input, button, output[tabindex]')].filter(
            (element) => !element.disabled && element.getClientRects().length > 0);
        const first = focusable[0];
        const last = focusable[focusable.length - 1];
        if (event.shiftKey && document.activeElement === first) {
            event.preventDefault();
            last.focus();
        } else if (!event.shiftKey && document.activeElement === last) {
            event.preventDefault();
            first.focus();
        }
    });
    panel.addEventListener('close', () => opener.focus());
    panel.addEventListener('click', (event) => {
        // A click on the dialog itself, not on its content, is a click on the backdrop.
        if (event.target === panel) {
            const box = panel.getBoundingClientRect();
            const inside = event.clientX >= box.left && event.clientX <= box.right &&
                event.clientY >= box.top && event.clientY <= box.bottom;
            if (!inside) {
                panel.close();
            }
        }
    });
}

main();
