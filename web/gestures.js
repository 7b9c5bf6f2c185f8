// Touches on the pad to touchpad actions, the way a laptop touchpad behaves under libinput.
//
// The caller feeds every change of the touches on the pad: start(), move() and end() with the
// list of touches on the pad after the change ({id, x, y} in CSS pixels) and the event's time
// stamp in ms; cancel() when the browser takes the touches away. Actions come out through the
// callbacks given to the constructor:
//   move(dx, dy, t)       one finger moved the pointer (CSS pixels, unscaled)
//   scrollBegin()         two fingers started scrolling
//   scroll(dy, t)         two fingers moved vertically (CSS pixels, positive downward)
//   click(), doubleClick(), rightClick(), down(), up()    left button unless named

export const DEFAULT_TIMING = Object.freeze({
    // Longest touch that still counts as a tap.
    tapMaxDuration: 180,
    // How long after a tap a second touch turns it into a double click or a drag; the tap's
    // click waits this long, since only then is it known to be a single one.
    doubleTapWindow: 180,
    // Two fingers rarely land and lift together: the whole two-finger tap, from the first
    // finger down to the last finger up, may take this long.
    twoFingerTapMaxDuration: 250,
    // A finger that travels farther than this (CSS pixels) is moving, not tapping.
    tapMoveThreshold: 8,
});

export const State = Object.freeze({
    IDLE: 'idle',
    TOUCH: 'touch',    // one finger down, may still become a tap
    MOTION: 'motion',  // one finger moving the pointer
    TAPPED: 'tapped',  // a tap ended; its click waits for the double-tap window
    TAP2: 'tap2',      // a touch inside the window: double tap or drag
    DRAG: 'drag',      // left button held while the finger moves
    TWO: 'two',        // two fingers down, may still become a right click
    SCROLL: 'scroll',  // two fingers scrolling
    IGNORE: 'ignore',  // nothing more from these touches; wait until all are lifted
});

export class TouchpadGestures {
    constructor(actions, {timing = {}, scheduler = globalThis} = {}) {
        this.actions = actions;
        this.timing = {...DEFAULT_TIMING, ...timing};
        this.scheduler = scheduler;
        this.state = State.IDLE;
        this.timer = null;
        this.primary = null;  // {id, originX, originY, lastX, lastY}
        this.pending = {x: 0, y: 0};
        this.downTime = 0;
        this.lastTime = 0;
        this.pair = null;  // {ids, origins, lastCentroidY, originCentroidY, tapAllowed, lifted}
    }

    start(touches, t) {
        this.lastTime = t;
        switch (this.state) {
            case State.IDLE:
                this.startFresh(touches, t);
                break;
            case State.TOUCH:
            case State.MOTION:
                if (touches.length === 2) {
                    this.beginPair(touches, this.downTime, this.state === State.TOUCH);
                } else {
                    this.state = State.IGNORE;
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
            case State.SCROLL:
                this.state = State.IGNORE;
                break;
            case State.IGNORE:
                break;
        }
    }

    move(touches, t) {
        this.lastTime = t;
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
            case State.SCROLL: {
                const y = this.centroidY(touches);
                if (y !== null && y !== this.pair.lastCentroidY) {
                    const dy = y - this.pair.lastCentroidY;
                    this.pair.lastCentroidY = y;
                    this.actions.scroll(dy, t);
                }
                break;
            }
            default:
                break;
        }
    }

    end(touches, t) {
        this.lastTime = t;
        switch (this.state) {
            case State.TOUCH:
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
                this.state = touches.length > 0 ? State.IGNORE : State.IDLE;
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
            case State.SCROLL:
            case State.IGNORE:
                if (touches.length === 0) {
                    this.state = State.IDLE;
                } else if (this.state === State.SCROLL && touches.length < 2) {
                    this.state = State.IGNORE;
                }
                break;
            default:
                break;
        }
    }

    // The browser took the touches away (a system gesture, an incoming call, the page hidden).
    // A held button must not stay down on the PC; a finished tap still clicks.
    cancel() {
        if (this.state === State.DRAG) {
            this.actions.up();
        } else if (this.state === State.TAPPED || this.state === State.TAP2) {
            this.cancelTimer();
            this.actions.click();
        }
        this.cancelTimer();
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

    startFresh(touches, t) {
        if (touches.length === 1) {
            this.beginPrimary(touches[0], t);
            this.state = State.TOUCH;
        } else if (touches.length === 2) {
            this.downTime = t;
            this.beginPair(touches, t, true);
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
        if (travel <= this.timing.tapMoveThreshold &&
            t - this.downTime <= this.timing.tapMaxDuration) {
            return;
        }
        if (this.state === State.TAP2) {
            this.cancelTimer();
            this.state = State.DRAG;
            this.actions.down();
        } else {
            this.state = State.MOTION;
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

    beginPair(touches, since, tapAllowed) {
        const [a, b] = touches;
        this.pair = {
            ids: [a.id, b.id],
            origins: new Map([
                [a.id, {x: a.x, y: a.y}],
                [b.id, {x: b.x, y: b.y}],
            ]),
            originCentroidY: (a.y + b.y) / 2,
            lastCentroidY: (a.y + b.y) / 2,
            since,
            tapAllowed,
            lifted: false,
        };
        this.state = State.TWO;
    }

    centroidY(touches) {
        const pairTouches = touches.filter((touch) => this.pair.ids.includes(touch.id));
        if (pairTouches.length !== 2) {
            return null;
        }
        return (pairTouches[0].y + pairTouches[1].y) / 2;
    }

    moveTwo(touches, t) {
        const travelled = touches.some((touch) => {
            const origin = this.pair.origins.get(touch.id);
            return origin &&
                Math.hypot(touch.x - origin.x, touch.y - origin.y) > this.timing.tapMoveThreshold;
        });
        if (!travelled) {
            return;
        }
        this.pair.tapAllowed = false;
        if (this.pair.lifted) {
            return;
        }
        const y = this.centroidY(touches);
        if (y === null) {
            return;
        }
        this.state = State.SCROLL;
        this.actions.scrollBegin?.();
        // The travel up to the threshold belongs to the scroll too.
        this.pair.lastCentroidY = y;
        const dy = y - this.pair.originCentroidY;
        if (dy) {
            this.actions.scroll(dy, t);
        }
    }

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

    cancelTimer() {
        if (this.timer !== null) {
            this.scheduler.clearTimeout(this.timer);
            this.timer = null;
        }
    }
}
