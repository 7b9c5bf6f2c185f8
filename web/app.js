// The page: wires the touch surface, the buttons and the settings to the gesture logic and the
// request sender.

import {TouchpadGestures} from './gestures.js';
import {PointerMotion, ScrollMotion} from './motion.js';
import {RequestSender} from './sender.js';
import {loadSettings, saveSettings, SPEED_MAX, SPEED_MIN} from './settings.js';
import {createTransport} from './transport.js';

function touchList(event) {
    const list = [];
    for (let i = 0; i < event.targetTouches.length; i++) {
        const touch = event.targetTouches[i];
        list.push({id: touch.identifier, x: touch.clientX, y: touch.clientY});
    }
    return list;
}

function main() {
    const storage = (() => {
        try {
            return window.localStorage;
        } catch {
            return null;
        }
    })();
    let settings = loadSettings(storage);

    const pad = document.getElementById('pad');
    const banner = document.getElementById('banner');

    const sender = new RequestSender(createTransport(fetch.bind(window)), {
        onStatus: (online) => {
            banner.hidden = online;
            document.body.classList.toggle('offline', !online);
        },
    });
    const pointer = new PointerMotion(settings);
    const scroller = new ScrollMotion(settings);

    const gestures = new TouchpadGestures({
        strokeBegin: (t) => pointer.begin(t),
        move: (dx, dy, t) => {
            const {x, y} = pointer.feed(dx, dy, t);
            sender.move(x, y);
        },
        scrollBegin: () => scroller.begin(),
        scroll: (dy) => sender.wheel(scroller.feed(dy)),
        click: () => sender.click('left'),
        doubleClick: () => sender.doubleClick(),
        rightClick: () => sender.click('right'),
        down: () => {
            pad.classList.add('dragging');
            sender.down('left');
        },
        up: () => {
            pad.classList.remove('dragging');
            sender.up('left');
        },
    });

    // Every touch on the pad is ours: no scrolling, zooming, text selection or callout.
    const onPadTouch = (handler) => (event) => {
        event.preventDefault();
        pad.classList.add('used');
        handler(touchList(event), event.timeStamp);
        pad.classList.toggle('touched', event.targetTouches.length > 0);
    };
    const options = {passive: false};
    pad.addEventListener('touchstart', onPadTouch((list, t) => gestures.start(list, t)), options);
    pad.addEventListener('touchmove', onPadTouch((list, t) => gestures.move(list, t)), options);
    pad.addEventListener('touchend', onPadTouch((list, t) => gestures.end(list, t)), options);
    pad.addEventListener('touchcancel', (event) => {
        event.preventDefault();
        pad.classList.remove('touched', 'dragging');
        gestures.cancel();
    }, options);

    // Leaving the page (another app, the screen locked) ends the touches without a touchend.
    const releaseAll = () => gestures.cancel();
    document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'hidden') {
            releaseAll();
        } else {
            sender.check();
        }
    });
    window.addEventListener('pagehide', releaseAll);

    // The mouse buttons press while held, like a touchpad's: a drag can use a button and a
    // finger on the pad.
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
        element.addEventListener('pointerdown', (event) => {
            event.preventDefault();
            if (pointerId !== null) {
                return;
            }
            pointerId = event.pointerId;
            element.setPointerCapture?.(event.pointerId);
            element.classList.add('pressed');
            gestures.flush();
            sender.down(button);
        });
        element.addEventListener('pointerup', release);
        element.addEventListener('pointercancel', release);
        element.addEventListener('lostpointercapture', release);
    }

    for (const element of document.querySelectorAll('[data-history]')) {
        element.addEventListener('click', () => {
            gestures.flush();
            sender.backForward(element.dataset.history);
        });
    }

    setUpSettingsPanel(settings, (changed) => {
        settings = changed;
        saveSettings(storage, settings);
        pointer.configure(settings);
        scroller.configure(settings);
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
}

function setUpSettingsPanel(initial, onChange) {
    const panel = document.getElementById('settings');
    const speed = document.getElementById('speed');
    const speedValue = document.getElementById('speed-value');
    const acceleration = document.getElementById('acceleration');
    const natural = document.getElementById('natural-scrolling');

    speed.min = String(SPEED_MIN);
    speed.max = String(SPEED_MAX);
    speed.value = String(initial.speed);
    acceleration.checked = initial.acceleration;
    natural.checked = initial.naturalScrolling;

    const showSpeed = () => {
        speedValue.textContent = `${Number(speed.value).toFixed(2)}x`;
    };
    showSpeed();

    const changed = () => {
        showSpeed();
        onChange({
            speed: Number(speed.value),
            acceleration: acceleration.checked,
            naturalScrolling: natural.checked,
        });
    };
    speed.addEventListener('input', changed);
    acceleration.addEventListener('change', changed);
    natural.addEventListener('change', changed);

    document.getElementById('open-settings').addEventListener('click', () => {
        panel.hidden = false;
    });
    document.getElementById('close-settings').addEventListener('click', () => {
        panel.hidden = true;
    });
    panel.addEventListener('click', (event) => {
        if (event.target === panel) {
            panel.hidden = true;
        }
    });
    document.documentElement.dataset.ready = 'true';
}

main();
