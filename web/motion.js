// Finger motion to screen pixels and wheel units.
//
// Deltas arrive in CSS pixels with their event time stamps (milliseconds). The PC only takes
// whole pixels and whole wheel units, so what falls below one is carried to the next event instead
// of being dropped: a slow finger then still moves the cursor.

// The pointer-acceleration curve: gain as a function of finger speed (CSS pixels per ms).
// Below the threshold the gain is 1 so that careful aiming maps a finger's pixel to a screen
// pixel; above it the gain rises in a straight line up to a ceiling, so that a quick flick
// crosses a large screen without tiring the thumb.
export const ACCEL_THRESHOLD = 0.15;
export const ACCEL_SLOPE = 1.6;
export const ACCEL_MAX_GAIN = 4;

export function accelerationGain(speed) {
    if (!(speed > ACCEL_THRESHOLD)) {
        return 1;
    }
    return Math.min(ACCEL_MAX_GAIN, 1 + ACCEL_SLOPE * (speed - ACCEL_THRESHOLD));
}

// Browsers coalesce touch events per frame and may hand two of them the same time stamp, so a
// tiny interval would make a huge speed. The floor is about a quarter of a 60 Hz frame.
const MIN_INTERVAL_MS = 4;
// A gap this long means the finger rested: the speed starts afresh instead of blending.
const REST_INTERVAL_MS = 100;
// Weight of the newest sample in the smoothed speed; touch samples jitter from frame to frame.
const SPEED_SMOOTHING = 0.5;

export class PointerMotion {
    constructor({speed = 1, acceleration = true} = {}) {
        this.speed = speed;
        this.acceleration = acceleration;
        this.restX = 0;
        this.restY = 0;
        this.lastTime = null;
        this.smoothedSpeed = 0;
    }

    configure({speed, acceleration}) {
        if (speed !== undefined) {
            this.speed = speed;
        }
        if (acceleration !== undefined) {
            this.acceleration = acceleration;
        }
    }

    // A new stroke starts at time t (the finger touched down); the previous stroke's speed
    // must not leak into it. The carried fractions stay: they are movement the user made.
    begin(t) {
        this.lastTime = t;
        this.smoothedSpeed = 0;
    }

    // Returns the whole pixels to send now for a finger delta (dx, dy) seen at time t.
    feed(dx, dy, t) {
        const gain = this.speed * (this.acceleration ? accelerationGain(this.track(dx, dy, t)) : 1);
        const x = this.restX + dx * gain;
        const y = this.restY + dy * gain;
        // "|| 0" turns Math.trunc's -0 into 0.
        const wholeX = Math.trunc(x) || 0;
        const wholeY = Math.trunc(y) || 0;
        this.restX = x - wholeX;
        this.restY = y - wholeY;
        return {x: wholeX, y: wholeY};
    }

    track(dx, dy, t) {
        const distance = Math.hypot(dx, dy);
        if (this.lastTime === null || t - this.lastTime > REST_INTERVAL_MS) {
            this.lastTime = t;
            this.smoothedSpeed = distance / REST_INTERVAL_MS;
            return this.smoothedSpeed;
        }
        const sample = distance / Math.max(MIN_INTERVAL_MS, t - this.lastTime);
        this.lastTime = t;
        this.smoothedSpeed = this.smoothedSpeed === 0 ?
            sample :
            SPEED_SMOOTHING * sample + (1 - SPEED_SMOOTHING) * this.smoothedSpeed;
        return this.smoothedSpeed;
    }
}

// The wheel takes 120 units per notch. Scrolling sends units in proportion to the fingers'
// travel, as a precision touchpad does: at speed 1, 2 units per CSS pixel, so 60 px of travel
// is one notch.
export const WHEEL_DELTA_PER_NOTCH = 120;
export const UNITS_PER_PIXEL = 2;

export class ScrollMotion {
    constructor({naturalScrolling = true, scrollSpeed = 1, horizontal = false} = {}) {
        this.naturalScrolling = naturalScrolling;
        this.scrollSpeed = scrollSpeed;
        this.horizontal = horizontal;
        this.rest = 0;
    }

    configure({naturalScrolling, scrollSpeed}) {
        if (naturalScrolling !== undefined) {
            this.naturalScrolling = naturalScrolling;
        }
        if (scrollSpeed !== undefined) {
            this.scrollSpeed = scrollSpeed;
        }
    }

    // A fraction left over from the last scroll belongs to a finished gesture.
    begin() { this.rest = 0; }

    // Takes the fingers' travel along this scroller's axis (CSS pixels, positive downward or
    // rightward) and returns the whole wheel units to send now; the fraction waits for the
    // next call, so that nothing is rounded away. Vertical units are positive away from the
    // user, horizontal ones to the right. With natural scrolling the content follows the
    // fingers as it does on the phone: fingers moving down reveal what lies above, fingers
    // moving left reveal what lies to the right.
    feed(delta) {
        const follow = this.horizontal ? -delta : delta;
        const units = this.rest +
            (this.naturalScrolling ? follow : -follow) * UNITS_PER_PIXEL * this.scrollSpeed;
        const whole = Math.trunc(units) || 0;
        this.rest = units - whole;
        return whole;
    }
}

// After a flick the scrolling goes on by itself and slows down, as on a phone; it never runs
// longer than COAST_MAX_MS and stops at once when a finger touches the pad.
export const COAST_FRAME_MS = 16;
export const COAST_MAX_MS = 1000;
// Velocity decays by e every COAST_TAU_MS: after a second about 2% of it is left.
const COAST_TAU_MS = 250;
// Below this finger speed (CSS pixels per ms) a lift is a stop, not a flick.
const COAST_MIN_SPEED = 0.15;
const COAST_STOP_SPEED = 0.02;
// Only the last moments of the gesture tell how fast the fingers left.
const COAST_SAMPLE_MS = 80;

export class ScrollCoaster {
    // emit(delta) takes CSS pixels along the gesture's axis, like the fingers' own travel.
    constructor(emit, {scheduler = globalThis, enabled = true} = {}) {
        this.emit = emit;
        this.scheduler = scheduler;
        this.enabled = enabled;
        this.samples = [];
        this.timer = null;
        this.velocity = 0;
        this.elapsed = 0;
    }

    configure({coasting}) {
        if (coasting !== undefined) {
            this.enabled = coasting;
            if (!coasting) {
                this.stop();
            }
        }
    }

    get running() { return this.timer !== null; }

    begin() {
        this.stop();
        this.samples = [];
    }

    track(delta, t) {
        this.samples.push({delta, t});
        while (this.samples.length > 0 && t - this.samples[0].t > COAST_SAMPLE_MS) {
            this.samples.shift();
        }
    }

    // The fingers lifted at time t: coast on if they were still moving fast.
    release(t) {
        const recent = this.samples.filter((sample) => t - sample.t <= COAST_SAMPLE_MS);
        this.samples = [];
        if (!this.enabled || recent.length < 2) {
            return;
        }
        const span = Math.max(COAST_FRAME_MS, t - recent[0].t);
        const travel = recent.slice(1).reduce((sum, sample) => sum + sample.delta, 0);
        const velocity = travel / span;
        if (Math.abs(velocity) < COAST_MIN_SPEED) {
            return;
        }
        this.velocity = velocity;
        this.elapsed = 0;
        this.timer = this.scheduler.setTimeout(() => this.frame(), COAST_FRAME_MS);
    }

    frame() {
        this.timer = null;
        this.elapsed += COAST_FRAME_MS;
        this.velocity *= Math.exp(-COAST_FRAME_MS / COAST_TAU_MS);
        if (Math.abs(this.velocity) < COAST_STOP_SPEED || this.elapsed > COAST_MAX_MS) {
            return;
        }
        this.emit(this.velocity * COAST_FRAME_MS);
        this.timer = this.scheduler.setTimeout(() => this.frame(), COAST_FRAME_MS);
    }

    stop() {
        if (this.timer !== null) {
            this.scheduler.clearTimeout(this.timer);
            this.timer = null;
        }
    }
}
