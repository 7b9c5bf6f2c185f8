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

// A server whose answers to HTTP requests the test gives, one request at a time, in any order.
export class FakeServer {
    constructor() {
        this.inFlight = [];
        this.log = [];  // ['send' | 'answer' | 'fail', path]
        this.options = [];
        this.transport = (path, options = {}) => {
            this.options.push({path, ...options});
            const request = {path, ...deferred()};
            this.inFlight.push(request);
            this.log.push(['send', path]);
            return request.promise;
        };
    }

    get paths() { return this.inFlight.map((request) => request.path); }

    sent() { return this.log.filter(([kind]) => kind === 'send').map(([, path]) => path); }

    async answer(index = 0) { return this.answerWith(200, null, index); }

    async answerWith(status, reason = null, index = 0) {
        const [request] = this.inFlight.splice(index, 1);
        this.log.push(['answer', request.path]);
        request.resolve({status, reason});
        await flushPromises();
        return request.path;
    }

    async fail(index = 0) {
        const [request] = this.inFlight.splice(index, 1);
        this.log.push(['fail', request.path]);
        request.reject(new TypeError('Failed to fetch'));
        await flushPromises();
    }

    async answerAll() {
        while (this.inFlight.length > 0) {
            await this.answer();
        }
    }
}

// A WebSocket class whose sockets open, answer and break only when the test says; every socket
// made is in `sockets`, the newest last.
export function fakeWebSockets() {
    const sockets = [];
    class FakeWebSocket {
        constructor(url) {
            this.url = url;
            this.frames = [];
            this.state = 'connecting';
            this.answered = new Set();
            sockets.push(this);
        }

        send(frame) {
            // A browser throws on a socket not yet open, and drops what a closed one is given.
            if (this.state === 'connecting') {
                throw new DOMException('still connecting', 'InvalidStateError');
            }
            if (this.state === 'open') {
                this.frames.push(frame);
            }
        }

        close() { this.state = 'closed'; }

        // The server's side.

        open() {
            this.state = 'open';
            this.onopen?.({});
        }

        // The operations sent, without sequence numbers: ['move.api?x=1&y=0', ...].
        get operations() {
            return this.frames.filter((frame) => !frame.startsWith('key '))
                .map((frame) => frame.slice(frame.indexOf(' ') + 1));
        }

        // Those not answered yet, as {seq, path}.
        get unanswered() {
            return this.frames.filter((frame) => !frame.startsWith('key '))
                .map((frame) => {
                    const space = frame.indexOf(' ');
                    return {seq: Number(frame.slice(0, space)), path: frame.slice(space + 1)};
                })
                .filter(({seq}) => !this.answered.has(seq));
        }

        // As FakeServer shows HTTP requests: the unanswered ones, and all sent, as paths.
        get inFlight() { return this.unanswered; }

        get paths() { return this.unanswered.map(({path}) => `/${path}`); }

        sent() { return this.operations.map((path) => `/${path}`); }

        // Answers the index-th unanswered operation with "<status>[ <rest>]".
        async answer(index = 0, rest = '200') {
            const {seq, path} = this.unanswered[index];
            this.answered.add(seq);
            this.receive(`${seq} ${rest}`);
            await flushPromises();
            return path;
        }

        async answerAll() {
            while (this.unanswered.length > 0) {
                await this.answer();
            }
        }

        receive(data) { this.onmessage?.({data}); }

        // The connection fails or is closed by the other side.
        drop(code = 1006) {
            this.state = 'closed';
            this.onerror?.({});
            this.onclose?.({code});
        }
    }
    return {
        FakeWebSocket,
        sockets,
        get last() { return sockets[sockets.length - 1]; },
    };
}
