// Touches on the pad to touchpad actions, the way a good laptop touchpad behaves.
//
// The caller feeds every change of the touches on the pad: start(), move() and end() with the
// list of touches on the pad after the change ({id, x, y} in CSS pixels, plus the contact's
// radiusX/radiusY/force as rx, ry, force where the browser gives them) and the event's time
// stamp in ms; cancel() when the browser takes the touches away. Actions come out through the
// callbacks given to the constructor:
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

function contactSize(touch) {
    const r = Math.max(touch.rx ?? 0, touch.ry ?? 0);
    return Number.isFinite(r) ? r : 0;
}

export class TouchpadGestures {
    constructor(actions, {timing = {}, scheduler = globalThis, longPressDrag = true} = {}) {
        this.actions = actions;
        this.timing = {...DEFAULT_TIMING, ...timing};
        this.scheduler = scheduler;
        this.longPressDrag = longPressDrag;
        this.state = State.IDLE;
        this.timer = null;
        this.holdTimer = null;
        this.primary = null;  // {id, originX, originY, lastX, lastY}
        this.pending = {x: 0, y: 0};
        this.downTime = 0;
        this.lastTime = 0;
        this.pair = null;
        this.trio = null;
        // Contacts judged to be a resting thumb: left out of everything until lifted.
        this.resting = new Set();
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

    start(all, t) {
        this.lastTime = t;
        const touches = this.active(all);
        if (this.state === State.MOTION || this.state === State.DRAG) {
            // The new touch's event also carries where the moving finger has got to since its
            // last move event: that travel is the user's too.
            const delta = this.primaryDelta(touches);
            if (delta && (delta.x || delta.y)) {
                this.actions.move(delta.x, delta.y, t);
            }
        }
        switch (this.state) {
            case State.IDLE:
                this.startFresh(touches, t);
                break;
            case State.TOUCH:
            case State.MOTION:
                if (touches.length === 2) {
                    const wasTouch = this.state === State.TOUCH;
                    this.cancelHold();
                    if (this.thumbJoined(touches, t, wasTouch)) {
                        break;
                    }
                    this.beginPair(touches, this.downTime, wasTouch);
                } else if (touches.length === 3 && this.state === State.TOUCH) {
                    this.cancelHold();
                    this.beginTrio(touches, this.downTime);
                } else {
                    this.setState(State.IGNORE);
                }
                break;
            case State.TAPPED:
                this.cancelTimer();
                if (touches.length === 1) {
                    this.beginPrimary(touches[0], t);
                    this.state = State.TAP2;
                    this.timer = this.scheduler.setTimeout(
                        () => this.holdExpired(), this.timing.tapMaxDuration);
                } else {
                    this.actions.click();
                    this.startFresh(touches, t);
                }
                break;
            case State.TAP2:
                // The first tap was complete; the second touch becomes something else.
                this.cancelTimer();
                this.actions.click();
                if (touches.length === 2) {
                    this.beginPair(touches, this.downTime, true);
                } else {
                    this.state = State.IGNORE;
                }
                break;
            case State.DRAG:
                // A resting thumb must not end the drag; the dragging finger alone counts.
                break;
            case State.TWO:
                if (touches.length === 3 && this.pair.tapAllowed) {
                    this.beginTrio(touches, this.pair.since);
                } else {
                    this.state = State.IGNORE;
                }
                break;
            case State.THREE:
                // A fourth finger: not a gesture of ours.
                this.state = State.IGNORE;
                break;
            case State.SCROLL:
                this.endScroll(t);
                this.state = State.IGNORE;
                break;
            case State.IGNORE:
                break;
        }
    }

    move(all, t) {
        this.lastTime = t;
        const touches = this.active(all);
        switch (this.state) {
            case State.TOUCH:
            case State.TAP2:
                this.moveCandidate(touches, t);
                break;
            case State.MOTION:
            case State.DRAG: {
                const delta = this.primaryDelta(touches);
                if (delta && (delta.x || delta.y)) {
                    this.actions.move(delta.x, delta.y, t);
                }
                break;
            }
            case State.TWO:
                this.moveTwo(touches, t);
                break;
            case State.SCROLL:
                this.moveScroll(touches, t);
                break;
            case State.THREE:
                this.moveThree(touches);
                break;
            default:
                break;
        }
    }

    end(all, t) {
        this.lastTime = t;
        const touches = this.active(all);
        this.forgetLifted(all);
        switch (this.state) {
            case State.TOUCH:
                this.cancelHold();
                if (touches.length > 0) {
                    this.state = State.IGNORE;
                } else if (t - this.downTime <= this.timing.tapMaxDuration) {
                    this.state = State.TAPPED;
                    this.timer =
                        this.scheduler.setTimeout(() => this.flush(), this.timing.doubleTapWindow);
                } else {
                    this.state = State.IDLE;
                }
                break;
            case State.MOTION:
                if (!touches.some((touch) => touch.id === this.primary.id)) {
                    this.state = touches.length > 0 ? State.IGNORE : State.IDLE;
                }
                break;
            case State.TAP2:
                this.cancelTimer();
                if (touches.length === 0) {
                    this.actions.doubleClick();
                    this.state = State.IDLE;
                } else {
                    this.actions.click();
                    this.state = State.IGNORE;
                }
                break;
            case State.DRAG:
                if (!touches.some((touch) => touch.id === this.primary.id)) {
                    this.actions.up();
                    this.state = touches.length > 0 ? State.IGNORE : State.IDLE;
                }
                break;
            case State.TWO:
                this.endTwo(touches, t);
                break;
            case State.THREE:
                this.endThree(touches, t);
                break;
            case State.SCROLL:
                if (touches.length < 2) {
                    this.endScroll(t);
                    this.state = touches.length === 0 ? State.IDLE : State.IGNORE;
                }
                break;
            case State.IGNORE:
                if (touches.length === 0) {
                    this.state = State.IDLE;
                }
                break;
            default:
                break;
        }
        if (all.length === 0) {
            this.resting.clear();
            if (this.state === State.IGNORE) {
                this.state = State.IDLE;
            }
        }
    }

    // The browser took the touches away (a system gesture, an incoming call, the page hidden).
    // A held button must not stay down on the PC; a finished tap still clicks.
    cancel() {
        this.cancelHold();
        if (this.state === State.DRAG) {
            this.actions.up();
        } else if (this.state === State.TAPPED || this.state === State.TAP2) {
            this.cancelTimer();
            this.actions.click();
        } else if (this.state === State.SCROLL) {
            this.actions.scrollEnd?.(this.lastTime);
        }
        this.cancelTimer();
        this.resting.clear();
        this.state = State.IDLE;
    }

    // Sends a tap's click now instead of at the end of the double-tap window, so that it keeps
    // its place in the order of what the user did (a button pressed right after a tap).
    flush() {
        if (this.state === State.TAPPED) {
            this.cancelTimer();
            this.state = State.IDLE;
            this.actions.click();
        }
    }

    setState(state) {
        if (state !== State.TOUCH) {
            this.cancelHold();
        }
        this.state = state;
    }

    startFresh(touches, t) {
        if (touches.length === 1) {
            this.beginPrimary(touches[0], t);
            this.state = State.TOUCH;
            // A thumb laid on the pad to rest is no long press.
            if (this.longPressDrag && contactSize(touches[0]) < THUMB_RADIUS) {
                this.holdTimer = this.scheduler.setTimeout(
                    () => this.longPressed(), this.timing.longPressDuration);
            }
        } else if (touches.length === 2) {
            this.downTime = t;
            if (!this.thumbJoined(touches, t, true)) {
                this.beginPair(touches, t, true);
            }
        } else if (touches.length === 3) {
            this.downTime = t;
            this.beginTrio(touches, t);
        } else {
            this.state = State.IGNORE;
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

    // Until a touch is known not to be a tap, its movement is held back: a tap must click where
    // the pointer stood. Once it moves beyond the threshold, or has lasted too long for a tap,
    // the held movement goes out in full so that nothing of the stroke is lost.
    moveCandidate(touches, t) {
        const delta = this.primaryDelta(touches);
        if (!delta) {
            return;
        }
        this.pending.x += delta.x;
        this.pending.y += delta.y;
        const travel = Math.hypot(
            this.primary.lastX - this.primary.originX, this.primary.lastY - this.primary.originY);
        const still = travel <= this.timing.tapMoveThreshold;
        if (still && t - this.downTime <= this.timing.tapMaxDuration) {
            return;
        }
        if (this.state === State.TAP2) {
            this.cancelTimer();
            this.state = State.DRAG;
            this.actions.down();
        } else if (still && this.holdTimer !== null) {
            // Resting past the tap time may still become a long press; small wobbles move the
            // pointer as they come.
            this.releasePending(t);
            return;
        } else {
            this.setState(State.MOTION);
        }
        this.releasePending(t);
    }

    releasePending(t) {
        const {x, y} = this.pending;
        this.pending = {x: 0, y: 0};
        if (x || y) {
            this.actions.move(x, y, t);
        }
    }

    // Tap then hold without moving: the button goes down now, as on a touchpad, so that a
    // press-and-hold on the PC starts while the finger rests.
    holdExpired() {
        this.timer = null;
        if (this.state === State.TAP2) {
            this.state = State.DRAG;
            this.actions.down();
            this.releasePending(this.lastTime);
        }
    }

    // A finger held still for a while presses the button, so that a drag needs no double tap.
    longPressed() {
        this.holdTimer = null;
        if (this.state !== State.TOUCH) {
            return;
        }
        const travel = Math.hypot(
            this.primary.lastX - this.primary.originX, this.primary.lastY - this.primary.originY);
        if (travel > this.timing.tapMoveThreshold) {
            return;
        }
        this.state = State.DRAG;
        this.actions.down();
        this.releasePending(this.lastTime);
    }

    // A second contact that is clearly a thumb laid flat rests: the other finger carries on as
    // if alone. Returns whether that happened.
    thumbJoined(touches, t, fresh) {
        const [a, b] = touches;
        const sa = contactSize(a);
        const sb = contactSize(b);
        let thumb = null;
        if (sa >= THUMB_RADIUS && sa >= THUMB_RATIO * sb) {
            thumb = a;
        } else if (sb >= THUMB_RADIUS && sb >= THUMB_RATIO * sa) {
            thumb = b;
        }
        if (!thumb) {
            return false;
        }
        this.resting.add(thumb.id);
        const finger = thumb === a ? b : a;
        if (this.primary && this.primary.id === finger.id &&
            (this.state === State.TOUCH || this.state === State.MOTION)) {
            if (this.state === State.TOUCH && this.longPressDrag && this.holdTimer === null) {
                this.holdTimer = this.scheduler.setTimeout(
                    () => this.longPressed(),
                    Math.max(0, this.timing.longPressDuration - (t - this.downTime)));
            }
            return true;
        }
        this.startFresh([finger], fresh ? t : this.downTime);
        return true;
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
        this.setState(State.TWO);
    }

    pairTouches(touches) {
        const found = this.pair.ids.map((id) => touches.find((touch) => touch.id === id));
        return found.every(Boolean) ? found : null;
    }

    // Two fingers down and one of them has moved: decide what they are doing. A finger that
    // stays still while the other moves is a resting thumb and the mover points; both moving
    // the same way scroll; the gap between them changing more than their midpoint moves is a
    // pinch, which has no meaning on a PC and sends nothing.
    moveTwo(touches, t) {
        const pair = this.pairTouches(touches);
        const travels =
            touches
                .map((touch) => {
                    const origin = this.pair.origins.get(touch.id);
                    return origin ? {touch, dx: touch.x - origin.x, dy: touch.y - origin.y} : null;
                })
                .filter(Boolean);
        const moved = travels.some(({dx, dy}) => Math.hypot(dx, dy) > this.timing.tapMoveThreshold);
        if (!moved) {
            return;
        }
        this.pair.tapAllowed = false;
        if (this.pair.lifted || !pair) {
            return;
        }
        const [ta, tb] = this.pair.ids.map((id) => travels.find(({touch}) => touch.id === id));
        const la = Math.hypot(ta.dx, ta.dy);
        const lb = Math.hypot(tb.dx, tb.dy);
        if (Math.min(la, lb) < RESTING_SHARE * Math.max(la, lb)) {
            const mover = la > lb ? ta : tb;
            const thumb = la > lb ? tb : ta;
            this.resting.add(thumb.touch.id);
            const origin = this.pair.origins.get(mover.touch.id);
            this.primary = {
                id: mover.touch.id,
                originX: origin.x,
                originY: origin.y,
                lastX: origin.x,
                lastY: origin.y,
            };
            this.setState(State.MOTION);
            const delta = this.primaryDelta(touches);
            if (delta.x || delta.y) {
                this.actions.move(delta.x, delta.y, t);
            }
            return;
        }
        const [a, b] = pair;
        const [oa, ob] = this.pair.ids.map((id) => this.pair.origins.get(id));
        const gapChange =
            Math.abs(Math.hypot(a.x - b.x, a.y - b.y) - Math.hypot(oa.x - ob.x, oa.y - ob.y));
        const mid = {x: (a.x + b.x) / 2, y: (a.y + b.y) / 2};
        const origin = {x: (oa.x + ob.x) / 2, y: (oa.y + ob.y) / 2};
        const midTravel = Math.hypot(mid.x - origin.x, mid.y - origin.y);
        const sameWay = ta.dx * tb.dx + ta.dy * tb.dy > 0;
        if (gapChange > midTravel || !sameWay) {
            this.setState(State.IGNORE);
            return;
        }
        this.state = State.SCROLL;
        // One axis per gesture: a vertical scroll must not drift sideways, nor the reverse.
        this.pair.axis = Math.abs(mid.x - origin.x) > Math.abs(mid.y - origin.y) ? 'x' : 'y';
        this.actions.scrollBegin?.(this.pair.axis);
        // The travel up to the threshold belongs to the scroll too.
        this.pair.last = origin;
        this.moveScroll(touches, t);
    }

    moveScroll(touches, t) {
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

    endScroll(t) { this.actions.scrollEnd?.(t); }

    endTwo(touches, t) {
        if (touches.length > 0) {
            // One finger left: a two-finger tap may still complete when the other lifts.
            this.pair.lifted = true;
            return;
        }
        const isTap =
            this.pair.tapAllowed && t - this.pair.since <= this.timing.twoFingerTapMaxDuration;
        this.state = State.IDLE;
        if (isTap) {
            this.actions.rightClick();
        }
    }

    beginTrio(touches, since) {
        this.trio = {
            origins: new Map(touches.map((touch) => [touch.id, {x: touch.x, y: touch.y}])),
            since,
            tapAllowed: true,
            swiped: false,
        };
        this.setState(State.THREE);
    }

    moveThree(touches) {
        const travels =
            touches
                .map((touch) => {
                    const origin = this.trio.origins.get(touch.id);
                    return origin ? {dx: touch.x - origin.x, dy: touch.y - origin.y} : null;
                })
                .filter(Boolean);
        if (travels.some(({dx, dy}) => Math.hypot(dx, dy) > this.timing.tapMoveThreshold)) {
            this.trio.tapAllowed = false;
        }
        if (this.trio.swiped || travels.length < 3) {
            return;
        }
        const dx = travels.reduce((sum, travel) => sum + travel.dx, 0) / travels.length;
        const dy = travels.reduce((sum, travel) => sum + travel.dy, 0) / travels.length;
        if (Math.abs(dx) >= this.timing.swipeDistance && Math.abs(dx) > 2 * Math.abs(dy)) {
            // One history step per swipe. Fingers to the right bring back the previous page,
            // as the page itself would follow them.
            this.trio.swiped = true;
            this.actions.history?.(dx > 0 ? 'back' : 'fw');
        }
    }

    endThree(touches, t) {
        if (touches.length > 0) {
            return;
        }
        this.state = State.IDLE;
        if (this.trio.tapAllowed && !this.trio.swiped &&
            t - this.trio.since <= this.timing.threeFingerTapMaxDuration) {
            this.actions.middleClick?.();
        }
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
