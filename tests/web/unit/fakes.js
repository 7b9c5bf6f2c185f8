// Test doubles shared by the unit tests: a clock whose timers run only when told to, and a
// recorder of what a component called.

export class FakeScheduler {
    constructor() {
        this.now = 0;
        this.timers = new Map();
        this.nextId = 1;
    }

    setTimeout(fn, ms) {
        const id = this.nextId++;
        this.timers.set(id, {at: this.now + ms, fn});
        return id;
    }

    clearTimeout(id) { this.timers.delete(id); }

    // Runs every timer due up to `time`, in the order they fall due.
    advanceTo(time) {
        for (;;) {
            let due = null;
            for (const [id, timer] of this.timers) {
                if (timer.at <= time && (due === null || timer.at < due.timer.at)) {
                    due = {id, timer};
                }
            }
            if (due === null) {
                break;
            }
            this.timers.delete(due.id);
            this.now = due.timer.at;
            due.timer.fn();
        }
        this.now = Math.max(this.now, time);
    }
}

// Records every call made on it as [name, ...args].
export function recorder() {
    const calls = [];
    const target = new Proxy({}, {
        get: (_, name) => (name === 'calls' ? calls : (...args) => calls.push([name, ...args])),
    });
    return target;
}

// A promise with its settle functions outside, to answer requests in any order.
export function deferred() {
    let resolve;
    let reject;
    const promise = new Promise((res, rej) => {
        resolve = res;
        reject = rej;
    });
    return {promise, resolve, reject};
}

// Lets every already-settled promise run its callbacks.
export function flushPromises() { return new Promise((resolve) => setImmediate(resolve)); }
