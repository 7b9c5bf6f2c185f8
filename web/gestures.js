// Touches on the pad to touchpad actions, the way a good laptop touchpad behaves.
//
// The caller feeds every touch event on the pad: start(), move() and end() with the list of
// touches on the pad after the event ({id, x, y} in CSS pixels, plus the contact's
// radiusX/radiusY/force as rx, ry, force where the browser gives them), the event's time stamp
// in ms and, for end(), the touches it says were lifted; cancel() when the browser takes the
// touches away. Browsers batch the same fingers differently (one touchstart per finger, each
// listing all of those that landed in the same instant; one event for them all; touchends that
// list no finger left), so what counts is the set of fingers, not the number of events: a start
// that adds no finger changes nothing, and an end lifts whichever known fingers are no longer
// listed. Actions come out through the callbacks given to the constructor:
//   move(dx, dy, t)       one finger moved the pointer (CSS pixels, unscaled)
//   scrollBegin(axis)     two fingers started scrolling, locked to 'x' or 'y'
//   scroll(dy, t)         two fingers moved vertically (CSS pixels, positive downward)
//   hscroll(dx, t)        two fingers moved sideways (CSS pixels, positive rightward)
//   scrollEnd(t)          the scrolling fingers lifted (coasting may follow)
//   click(), doubleClick(), rightClick(), middleClick(), down(), up()    left unless named
//   history(direction)    a three-finger swipe: 'back' (fingers right) or 'fw' (fingers left)

export const DEFAULT_TIMING = Object.freeze({
    // Longest touch that still counts as a tap; phone users commonly tap for 200-250 ms.
    tapMaxDuration: 250,
    // How long after a tap a second touch turns it into a double click or a drag; the tap's
    // click waits this long, since only then is it known to be a single one.
    doubleTapWindow: 200,
    // Two fingers rarely land and lift together: the whole two-finger tap, from the first
    // finger down to the last finger up, may take this long. Three fingers take a bit longer.
    twoFingerTapMaxDuration: 300,
    threeFingerTapMaxDuration: 350,
    // A finger that travels farther than this (CSS pixels) is moving, not tapping.
    tapMoveThreshold: 8,
    // A finger held still this long presses the button for a drag (when enabled).
    longPressDuration: 500,
    // Three fingers travelling this far sideways together are a history swipe.
    swipeDistance: 60,
});

// A contact at least this wide (CSS pixels of radius) and this much wider than the other one is
// a thumb laid on the pad, not a fingertip.
const THUMB_RADIUS = 14;
const THUMB_RATIO = 1.5;
// A finger that moved less than this share of the other's travel is resting.
const RESTING_SHARE = 0.25;

export const State = Object.freeze({
    IDLE: 'idle',
    TOUCH: 'touch',    // one finger down, may still become a tap or a long press
    MOTION: 'motion',  // one finger moving the pointer
    TAPPED: 'tapped',  // a tap ended; its click waits for the double-tap window
    TAP2: 'tap2',      // a touch inside the window: double tap or drag
    DRAG: 'drag',      // left button held while the finger moves
    TWO: 'two',        // two fingers down, may still become a right click, scroll or resting
    SCROLL: 'scroll',  // two fingers scrolling
    THREE: 'three',    // three fingers: middle click or history swipe
    IGNORE: 'ignore',  // nothing more from these touches; wait until all are lifted
});

// Only a browser that gives the contact's radiusX tells a thumb from a fingertip (Safari gives
// none, some give 0 for unknown): without one the contact is a fingertip, whatever radiusY says.
function contactSize(touch) {
    const size = (r) => (Number.isFinite(r) && r > 0 ? r : 0);
    const rx = size(touch.rx);
    return rx > 0 ? Math.max(rx, size(touch.ry)) : 0;
}

// Of two contacts, one clearly a thumb laid flat: {thumb, finger}, else null.
function splitThumb([a, b]) {
    const sa = contactSize(a);
    const sb = contactSize(b);
    if (sa >= THUMB_RADIUS && sa >= THUMB_RATIO * sb) {
        return {thumb: a, finger: b};
    }
    if (sb >= THUMB_RADIUS && sb >= THUMB_RATIO * sa) {
        return {thumb: b, finger: a};
    }
    return null;
}

// What each state does with the touches and the timers. Every handler gets the recogniser (g)
// first; start, move and end then get the touches not resting and the time stamp; cancel and
// flush are the recogniser's own; longPress and tapHeld are its timers running out. A state
// leaves out what it ignores.
const STATES = Object.freeze({
    [State.IDLE]: {
        start(g, touches, t) { g.startFresh(touches, t); },
    },

    [State.TOUCH]: {
        start(g, touches, t) { g.fingerJoined(touches, t, true); },
        move(g, touches, t) {
            const still = g.tapCandidateMoved(touches, t);
            if (still === null) {
                return;
            }
            // Resting past the tap time may still become a long press; small wobbles move the
            // pointer as they come.
            if (!still || g.holdTimer === null) {
                g.enter(State.MOTION);
            }
            g.releasePending(t);
        },
        end(g, touches, t) {
            g.cancelHold();
            if (touches.length > 0) {
                g.enter(State.IGNORE);
            } else if (t - g.downTime <= g.timing.tapMaxDuration) {
                g.enter(State.TAPPED);
                g.timer = g.scheduler.setTimeout(() => g.flush(), g.timing.doubleTapWindow);
            } else {
                g.enter(State.IDLE);
            }
        },
        // A finger held still for a while presses the button, so that a drag needs no double
        // tap.
        longPress(g) {
            const travel = Math.hypot(
                g.primary.lastX - g.primary.originX, g.primary.lastY - g.primary.originY);
            if (travel > g.timing.tapMoveThreshold) {
                return;
            }
            g.enter(State.DRAG);
            g.actions.down();
            g.releasePending(g.lastTime);
        },
    },

    [State.MOTION]: {
        start(g, touches, t) {
            g.followPrimary(touches, t);
            g.fingerJoined(touches, t, false);
        },
        move(g, touches, t) { g.followPrimary(touches, t); },
        end(g, touches) {
            if (!touches.some((touch) => touch.id === g.primary.id)) {
                g.enter(touches.length > 0 ? State.IGNORE : State.IDLE);
            }
        },
    },

    [State.TAPPED]: {
        start(g, touches, t) {
            g.cancelTimer();
            if (touches.length === 1) {
                g.beginPrimary(touches[0], t);
                g.enter(State.TAP2);
                g.timer = g.scheduler.setTimeout(() => g.tapHeld(), g.timing.tapMaxDuration);
            } else {
                g.actions.click();
                g.startFresh(touches, t);
            }
        },
        cancel(g) {
            g.cancelTimer();
            g.actions.click();
        },
        flush(g) {
            g.cancelTimer();
            g.enter(State.IDLE);
            g.actions.click();
        },
    },

    [State.TAP2]: {
        start(g, touches) {
            // The first tap was complete; the second touch becomes something else.
            g.cancelTimer();
            g.actions.click();
            if (touches.length === 2) {
                g.beginPair(touches, g.downTime, true);
            } else {
                g.enter(State.IGNORE);
            }
        },
        move(g, touches, t) {
            if (g.tapCandidateMoved(touches, t) === null) {
                return;
            }
            g.cancelTimer();
            g.enter(State.DRAG);
            g.actions.down();
            g.releasePending(t);
        },
        end(g, touches) {
            g.cancelTimer();
            if (touches.length === 0) {
                g.actions.doubleClick();
                g.enter(State.IDLE);
            } else {
                g.actions.click();
                g.enter(State.IGNORE);
            }
        },
        cancel(g) {
            g.cancelTimer();
            g.actions.click();
        },
        // Tap then hold without moving: the button goes down now, as on a touchpad, so that a
        // press-and-hold on the PC starts while the finger rests.
        tapHeld(g) {
            g.enter(State.DRAG);
            g.actions.down();
            g.releasePending(g.lastTime);
        },
    },

    [State.DRAG]: {
        // A resting thumb must not end the drag; the dragging finger alone counts.
        start(g, touches, t) { g.followPrimary(touches, t); },
        move(g, touches, t) { g.followPrimary(touches, t); },
        end(g, touches) {
            if (!touches.some((touch) => touch.id === g.primary.id)) {
                g.actions.up();
                g.enter(touches.length > 0 ? State.IGNORE : State.IDLE);
            }
        },
        cancel(g) { g.actions.up(); },
    },

    [State.TWO]: {
        start(g, touches) {
            if (touches.length === 3 && g.pair.tapAllowed) {
                g.beginTrio(touches, g.pair.since);
            } else {
                g.enter(State.IGNORE);
            }
        },
        // Two fingers down and one of them has moved: decide what they are doing. A finger that
        // stays still while the other moves is a resting thumb and the mover points; both moving
        // the same way scroll; the gap between them changing more than their midpoint moves is
        // a pinch, which has no meaning on a PC and sends nothing.
        move(g, touches, t) {
            const pair = g.pairTouches(touches);
            const travels = touches
                                .map((touch) => {
                                    const origin = g.pair.origins.get(touch.id);
                                    return origin ?
                                        {touch, dx: touch.x - origin.x, dy: touch.y - origin.y} :
                                        null;
                                })
                                .filter(Boolean);
            const moved =
                travels.some(({dx, dy}) => Math.hypot(dx, dy) > g.timing.tapMoveThreshold);
            if (!moved) {
                return;
            }
            g.pair.tapAllowed = false;
            if (g.pair.lifted || !pair) {
                return;
            }
            const [ta, tb] = g.pair.ids.map((id) => travels.find(({touch}) => touch.id === id));
            const la = Math.hypot(ta.dx, ta.dy);
            const lb = Math.hypot(tb.dx, tb.dy);
            if (Math.min(la, lb) < RESTING_SHARE * Math.max(la, lb)) {
                const mover = la > lb ? ta : tb;
                const thumb = la > lb ? tb : ta;
                g.resting.add(thumb.touch.id);
                const origin = g.pair.origins.get(mover.touch.id);
                g.primary = {
                    id: mover.touch.id,
                    originX: origin.x,
                    originY: origin.y,
                    lastX: origin.x,
                    lastY: origin.y,
                };
                g.enter(State.MOTION);
                g.followPrimary(touches, t);
                return;
            }
            const [a, b] = pair;
            const [oa, ob] = g.pair.ids.map((id) => g.pair.origins.get(id));
            const gapChange =
                Math.abs(Math.hypot(a.x - b.x, a.y - b.y) - Math.hypot(oa.x - ob.x, oa.y - ob.y));
            const mid = {x: (a.x + b.x) / 2, y: (a.y + b.y) / 2};
            const origin = {x: (oa.x + ob.x) / 2, y: (oa.y + ob.y) / 2};
            const midTravel = Math.hypot(mid.x - origin.x, mid.y - origin.y);
            const sameWay = ta.dx * tb.dx + ta.dy * tb.dy > 0;
            if (gapChange > midTravel || !sameWay) {
                g.enter(State.IGNORE);
                return;
            }
            g.enter(State.SCROLL);
            // One axis per gesture: a vertical scroll must not drift sideways, nor the reverse.
            g.pair.axis = Math.abs(mid.x - origin.x) > Math.abs(mid.y - origin.y) ? 'x' : 'y';
            g.actions.scrollBegin?.(g.pair.axis);
            // The travel up to the threshold belongs to the scroll too.
            g.pair.last = origin;
            g.scrollPair(touches, t);
        },
        end(g, touches, t) {
            if (touches.length > 0) {
                // One finger left: a two-finger tap may still complete when the other lifts.
                g.pair.lifted = true;
                return;
            }
            const isTap = g.pair.tapAllowed && t - g.pair.since <= g.timing.twoFingerTapMaxDuration;
            g.enter(State.IDLE);
            if (isTap) {
                g.actions.rightClick();
            }
        },
    },

    [State.SCROLL]: {
        start(g, touches, t) {
            g.actions.scrollEnd?.(t);
            g.enter(State.IGNORE);
        },
        move(g, touches, t) { g.scrollPair(touches, t); },
        end(g, touches, t) {
            if (touches.length < 2) {
                g.actions.scrollEnd?.(t);
                g.enter(touches.length === 0 ? State.IDLE : State.IGNORE);
            }
        },
        cancel(g) { g.actions.scrollEnd?.(g.lastTime); },
    },

    [State.THREE]: {
        // A fourth finger: not a gesture of ours.
        start(g) { g.enter(State.IGNORE); },
        move(g, touches) {
            const travels =
                touches
                    .map((touch) => {
                        const origin = g.trio.origins.get(touch.id);
                        return origin ? {dx: touch.x - origin.x, dy: touch.y - origin.y} : null;
                    })
                    .filter(Boolean);
            if (travels.some(({dx, dy}) => Math.hypot(dx, dy) > g.timing.tapMoveThreshold)) {
                g.trio.tapAllowed = false;
            }
            if (g.trio.swiped || travels.length < 3) {
                return;
            }
            const dx = travels.reduce((sum, travel) => sum + travel.dx, 0) / travels.length;
            const dy = travels.reduce((sum, travel) => sum + travel.dy, 0) / travels.length;
            if (Math.abs(dx) >= g.timing.swipeDistance && Math.abs(dx) > 2 * Math.abs(dy)) {
                // One history step per swipe. Fingers to the right bring back the previous page,
                // as the page itself would follow them.
                g.trio.swiped = true;
                g.actions.history?.(dx > 0 ? 'back' : 'fw');
            }
        },
        end(g, touches, t) {
            if (touches.length > 0) {
                return;
            }
            g.enter(State.IDLE);
            if (g.trio.tapAllowed && !g.trio.swiped &&
                t - g.trio.since <= g.timing.threeFingerTapMaxDuration) {
                g.actions.middleClick?.();
            }
        },
    },

    [State.IGNORE]: {
        end(g, touches) {
            if (touches.length === 0) {
                g.enter(State.IDLE);
            }
        },
    },
});

export class TouchpadGestures {
    constructor(actions, {timing = {}, scheduler = globalThis, longPressDrag = true} = {}) {
        this.actions = actions;
        this.timing = {...DEFAULT_TIMING, ...timing};
        this.scheduler = scheduler;
        this.longPressDrag = longPressDrag;
        // Changed only by enter().
        this.state = State.IDLE;
        // The double-tap window after a tap, or the wait for a tap to be held.
        this.timer = null;
        // Runs only in State.TOUCH: entering any other state stops it.
        this.holdTimer = null;
        this.primary = null;  // {id, originX, originY, lastX, lastY}
        this.pending = {x: 0, y: 0};
        this.downTime = 0;
        this.lastTime = 0;
        this.pair = null;
        this.trio = null;
        // Contacts judged to be a resting thumb: left out of everything until lifted.
        this.resting = new Set();
        // Every finger on the pad as far as the events told, resting ones included.
        this.down = new Set();
    }

    configure({longPressDrag}) {
        if (longPressDrag !== undefined) {
            this.longPressDrag = longPressDrag;
        }
    }

    active(touches) { return touches.filter((touch) => !this.resting.has(touch.id)); }

    forgetLifted(touches) {
        for (const id of this.resting) {
            if (!touches.some((touch) => touch.id === id)) {
                this.resting.delete(id);
            }
        }
    }

    get handler() { return STATES[this.state]; }

    enter(state) {
        if (state !== State.TOUCH) {
            this.cancelHold();
        }
        this.state = state;
    }

    start(all, t) {
        this.lastTime = t;
        const known = all.filter((touch) => this.down.has(touch.id));
        if (known.length < this.down.size) {
            // A finger went without its touchend: it lifted before this one landed.
            this.lifted(known, t);
        }
        if (known.length === all.length) {
            return;
        }
        this.down = new Set(all.map((touch) => touch.id));
        this.handler.start?.(this, this.active(all), t);
    }

    // A finger the recogniser never saw land is not followed.
    move(all, t) {
        this.lastTime = t;
        const known = all.filter((touch) => this.down.has(touch.id));
        this.handler.move?.(this, this.active(known), t);
    }

    // `changed` (the event's changedTouches) wins over a list that still names a lifted finger.
    end(all, t, changed = []) {
        this.lastTime = t;
        const gone = new Set(changed.map((touch) => touch.id));
        const left = all.filter((touch) => this.down.has(touch.id) && !gone.has(touch.id));
        if (left.length < this.down.size) {
            this.lifted(left, t);
        }
    }

    lifted(left, t) {
        this.down = new Set(left.map((touch) => touch.id));
        const touches = this.active(left);
        this.forgetLifted(left);
        this.handler.end?.(this, touches, t);
        if (left.length === 0) {
            this.resting.clear();
            if (this.state === State.IGNORE) {
                this.enter(State.IDLE);
            }
        }
    }

    // The browser took the touches away (a system gesture, an incoming call, the page hidden).
    // A held button must not stay down on the PC; a finished tap still clicks.
    cancel() {
        this.cancelHold();
        this.handler.cancel?.(this);
        this.cancelTimer();
        this.resting.clear();
        this.down.clear();
        this.enter(State.IDLE);
    }

    // Sends a tap's click now instead of at the end of the double-tap window, so that it keeps
    // its place in the order of what the user did (a button pressed right after a tap).
    flush() { this.handler.flush?.(this); }

    longPressed() {
        this.holdTimer = null;
        this.handler.longPress?.(this);
    }

    tapHeld() {
        this.timer = null;
        this.handler.tapHeld?.(this);
    }

    startFresh(touches, t) {
        if (touches.length === 1) {
            this.beginPrimary(touches[0], t);
            this.enter(State.TOUCH);
            // A thumb laid on the pad to rest is no long press.
            if (this.longPressDrag && contactSize(touches[0]) < THUMB_RADIUS) {
                this.holdTimer = this.scheduler.setTimeout(
                    () => this.longPressed(), this.timing.longPressDuration);
            }
        } else if (touches.length === 2) {
            this.downTime = t;
            const split = splitThumb(touches);
            if (split) {
                this.resting.add(split.thumb.id);
                this.startFresh([split.finger], t);
            } else {
                this.beginPair(touches, t, true);
            }
        } else if (touches.length === 3) {
            this.downTime = t;
            this.beginTrio(touches, t);
        } else {
            this.enter(State.IGNORE);
        }
    }

    // More fingers join one that touches (`touching`, not yet moving) or moves the pointer.
    fingerJoined(touches, t, touching) {
        this.cancelHold();
        if (touches.length === 2) {
            const split = splitThumb(touches);
            if (!split) {
                this.beginPair(touches, this.downTime, touching);
                return;
            }
            // A thumb laid flat rests: the other finger carries on as if alone.
            this.resting.add(split.thumb.id);
            if (this.primary && this.primary.id === split.finger.id) {
                if (touching && this.longPressDrag) {
                    this.holdTimer = this.scheduler.setTimeout(
                        () => this.longPressed(),
                        Math.max(0, this.timing.longPressDuration - (t - this.downTime)));
                }
                return;
            }
            this.startFresh([split.finger], touching ? t : this.downTime);
        } else if (touches.length === 3 && touching) {
            this.beginTrio(touches, this.downTime);
        } else {
            this.enter(State.IGNORE);
        }
    }

    beginPrimary(touch, t) {
        this.primary = {
            id: touch.id,
            originX: touch.x,
            originY: touch.y,
            lastX: touch.x,
            lastY: touch.y,
        };
        this.pending = {x: 0, y: 0};
        this.downTime = t;
        this.actions.strokeBegin?.(t);
    }

    primaryDelta(touches) {
        const touch = touches.find((candidate) => candidate.id === this.primary.id);
        if (!touch) {
            return null;
        }
        const delta = {x: touch.x - this.primary.lastX, y: touch.y - this.primary.lastY};
        this.primary.lastX = touch.x;
        this.primary.lastY = touch.y;
        return delta;
    }

    // The pointing finger moves the pointer as far as it travelled since its last event.
    followPrimary(touches, t) {
        const delta = this.primaryDelta(touches);
        if (delta && (delta.x || delta.y)) {
            this.actions.move(delta.x, delta.y, t);
        }
    }

    // Until a touch is known not to be a tap, its movement is held back: a tap must click where
    // the pointer stood. Once it moves beyond the threshold, or has lasted too long for a tap,
    // the held movement goes out in full (releasePending) so that nothing of the stroke is lost.
    // Returns null while the movement is held back, else whether the finger is still within the
    // threshold.
    tapCandidateMoved(touches, t) {
        const delta = this.primaryDelta(touches);
        if (!delta) {
            return null;
        }
        this.pending.x += delta.x;
        this.pending.y += delta.y;
        const travel = Math.hypot(
            this.primary.lastX - this.primary.originX, this.primary.lastY - this.primary.originY);
        const still = travel <= this.timing.tapMoveThreshold;
        if (still && t - this.downTime <= this.timing.tapMaxDuration) {
            return null;
        }
        return still;
    }

    releasePending(t) {
        const {x, y} = this.pending;
        this.pending = {x: 0, y: 0};
        if (x || y) {
            this.actions.move(x, y, t);
        }
    }

    beginPair(touches, since, tapAllowed) {
        const [a, b] = touches;
        this.pair = {
            origins: new Map([
                [a.id, {x: a.x, y: a.y}],
                [b.id, {x: b.x, y: b.y}],
            ]),
            ids: [a.id, b.id],
            last: {x: (a.x + b.x) / 2, y: (a.y + b.y) / 2},
            since,
            tapAllowed,
            lifted: false,
            axis: null,
        };
        this.enter(State.TWO);
    }

    pairTouches(touches) {
        const found = this.pair.ids.map((id) => touches.find((touch) => touch.id === id));
        return found.every(Boolean) ? found : null;
    }

    // The scrolling pair's midpoint moved: the wheel turns as far, on the gesture's axis.
    scrollPair(touches, t) {
        const pair = this.pairTouches(touches);
        if (!pair) {
            return;
        }
        const [a, b] = pair;
        const mid = {x: (a.x + b.x) / 2, y: (a.y + b.y) / 2};
        const dx = mid.x - this.pair.last.x;
        const dy = mid.y - this.pair.last.y;
        this.pair.last = mid;
        if (this.pair.axis === 'x') {
            if (dx) {
                this.actions.hscroll?.(dx, t);
            }
        } else if (dy) {
            this.actions.scroll(dy, t);
        }
    }

    beginTrio(touches, since) {
        this.trio = {
            origins: new Map(touches.map((touch) => [touch.id, {x: touch.x, y: touch.y}])),
            since,
            tapAllowed: true,
            swiped: false,
        };
        this.enter(State.THREE);
    }

    cancelTimer() {
        if (this.timer !== null) {
            this.scheduler.clearTimeout(this.timer);
            this.timer = null;
        }
    }

    cancelHold() {
        if (this.holdTimer !== null) {
            this.scheduler.clearTimeout(this.holdTimer);
            this.holdTimer = null;
        }
    }
}
