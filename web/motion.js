// Finger motion to screen pixels and wheel notches.
//
// Deltas arrive in CSS pixels with their event time stamps (milliseconds). The PC only takes
// whole pixels and whole notches, so what falls below one is carried to the next event instead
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

// The wheel takes 120 per notch; a notch is this many CSS pixels of two-finger travel.
export const WHEEL_DELTA_PER_NOTCH = 120;
export const PIXELS_PER_NOTCH = 18;

export class ScrollMotion {
    constructor({naturalScrolling = true, pixelsPerNotch = PIXELS_PER_NOTCH} = {}) {
        this.naturalScrolling = naturalScrolling;
        this.pixelsPerNotch = pixelsPerNotch;
        this.rest = 0;
    }

    configure({naturalScrolling}) {
        if (naturalScrolling !== undefined) {
            this.naturalScrolling = naturalScrolling;
        }
    }

    // A half notch left over from the last scroll would make the next one jump early.
    begin() { this.rest = 0; }

    // Takes the fingers' vertical travel (CSS pixels, positive downward) and returns the wheel
    // delta to send now: a multiple of 120, positive away from the user. With natural
    // scrolling the content follows the fingers as it does on the phone: fingers moving down
    // reveal what lies above, which is what turning the wheel away from the user does.
    feed(dy) {
        const notches = this.rest + (this.naturalScrolling ? dy : -dy) / this.pixelsPerNotch;
        const whole = Math.trunc(notches) || 0;
        this.rest = notches - whole;
        return whole * WHEEL_DELTA_PER_NOTCH;
    }
}
