// The input stream: one WebSocket to the PC that carries every action as a text frame
// "<seq> <path?query>" and brings back one frame "<seq> <status> [...]" for each.
//
// On a stream the PC runs the operations in the order they came, so the sender need not wait
// for one answer before sending the next, and a phone pays for one connection instead of one
// per touch. Whatever the stream cannot do, the sender does over HTTP: while the stream is in
// fallback, and while a retry is underway, every action is one HTTP request as before.

import {REQUEST_TIMEOUT_MS} from './transport.js';

export const STREAM_PATH = '/stream.api';
// A PC whose stream breaks this often this fast (an older program, a proxy that does not pass
// WebSockets, a stream limit reached) is talked to over HTTP for a while instead: reconnecting
// at once after each break would hold the user's actions back for nothing.
export const FAILURES_BEFORE_FALLBACK = 3;
export const FAILURE_WINDOW_MS = 10000;
export const RETRY_MS = 30000;
// The PC closes a stream that sends a frame over 8 KiB; staying well under it leaves room for
// the sequence number and the path.
export const MAX_FRAME_BYTES = 7000;

export const StreamState = Object.freeze({
    CONNECTING: 'connecting',  // opening, or reopening after a break: actions wait for it
    OPEN: 'open',
    FALLBACK: 'fallback',  // actions go over HTTP; a retry may be underway
});

export function streamUrl(location) { return `ws://${location.host}${STREAM_PATH}`; }

// "<seq> <status>" then a reason, "skipped=N" or pos.api's JSON; null for anything else.
export function parseAnswer(frame) {
    const match = /^(\d+) (\d{3})(?: (.*))?$/s.exec(String(frame));
    if (!match) {
        return null;
    }
    const answer = {status: Number(match[2]), reason: null, skipped: 0};
    const rest = match[3] ?? '';
    if (rest.startsWith('{')) {
        answer.body = rest;
    } else {
        for (const word of rest.split(' ').filter(Boolean)) {
            const skipped = /^skipped=(\d+)$/.exec(word);
            if (skipped) {
                answer.skipped = Number(skipped[1]);
            } else if (answer.reason === null) {
                answer.reason = word;
            }
        }
    }
    return {seq: Number(match[1]), answer};
}

export class InputStream {
    // WebSocketClass and url make the socket; pairingKey() gives the key for the first frame,
    // or null.
    constructor(WebSocketClass, url, {
        scheduler = globalThis,
        pairingKey = () => null,
        timeoutMs = REQUEST_TIMEOUT_MS,
    } = {}) {
        this.WebSocket = WebSocketClass;
        this.url = url;
        this.scheduler = scheduler;
        this.pairingKey = pairingKey;
        this.timeoutMs = timeoutMs;
        this.state = StreamState.CONNECTING;
        this.socket = null;
        this.openTimer = null;
        this.retryTimer = null;
        this.nextSeq = 1;
        this.pending = new Map();  // seq -> {resolve, reject, timer}
        // One timer per recent failure, each ending when it leaves the window; an answer clears
        // them, so only failures in a row count.
        this.failureTimers = [];
        this.listener = null;
    }

    // Opens the stream. The listener hears opened(), broken() (an open stream ended: whatever
    // it pressed is released by the PC), fellBack() and refused(reason).
    start(listener) {
        this.listener = listener;
        this.connect();
    }

    // Opens the stream now if the sender is on HTTP: the PC is back, or the key has changed.
    retry() {
        if (this.state === StreamState.FALLBACK && this.socket === null) {
            this.connect();
        }
    }

    // The page has a new key (a QR code scanned while it is open). An open stream takes it as
    // its next frame, since the PC takes a key at any point and applies it to what follows; a
    // stream refused for the old key is tried again at once.
    keyChanged() {
        const key = this.pairingKey();
        if (this.state === StreamState.OPEN && this.socket !== null && key) {
            try {
                this.socket.send(`key ${key}`);
            } catch {
                this.fail();
            }
            return;
        }
        this.retry();
    }

    // Fulfilled with {status, reason, skipped[, body]} when the PC answers; rejected when the
    // stream ends first. An operation unanswered for timeoutMs ends the stream: a Wi-Fi that
    // has gone away never closes a WebSocket by itself.
    send(path, {timeoutMs = this.timeoutMs} = {}) {
        if (this.state !== StreamState.OPEN) {
            return Promise.reject(new Error('the input stream is not open'));
        }
        const seq = this.nextSeq++;
        return new Promise((resolve, reject) => {
            const timer = this.scheduler.setTimeout(() => this.fail(), timeoutMs);
            this.pending.set(seq, {resolve, reject, timer});
            try {
                this.socket.send(`${seq} ${path.replace(/^\//, '')}`);
            } catch {
                this.fail();
            }
        });
    }

    connect() {
        this.stopRetrying();
        let socket;
        try {
            socket = new this.WebSocket(this.url);
        } catch {
            // Not even a socket (a page the browser forbids it for): no use trying again soon.
            this.fallBack();
            return;
        }
        this.socket = socket;
        this.openTimer = this.scheduler.setTimeout(() => this.fail(), this.timeoutMs);
        socket.onopen = () => {
            this.scheduler.clearTimeout(this.openTimer);
            this.openTimer = null;
            const key = this.pairingKey();
            if (key) {
                socket.send(`key ${key}`);
            }
            this.state = StreamState.OPEN;
            this.listener.opened();
        };
        socket.onmessage = (event) => this.receive(event.data);
        socket.onclose = () => this.fail();
        socket.onerror = () => this.fail();
    }

    receive(frame) {
        const parsed = parseAnswer(frame);
        if (parsed === null) {
            return;
        }
        const {seq, answer} = parsed;
        if (seq === 0) {
            // Sequence 0 speaks of the stream itself; only a refused key matters here ("0 400"
            // would be a frame of ours the PC could not read, answered nowhere else).
            if (answer.status === 403 && answer.reason === 'pairing-key') {
                this.listener.refused('pairing-key');
                this.end();
                this.fallBack();
            }
            return;
        }
        const operation = this.pending.get(seq);
        if (operation === undefined) {
            return;
        }
        this.pending.delete(seq);
        this.scheduler.clearTimeout(operation.timer);
        this.clearFailures();
        operation.resolve(answer);
    }

    // The socket closed, failed, or went silent.
    fail() {
        if (this.socket === null) {
            return;
        }
        const retrying = this.state === StreamState.FALLBACK;
        this.end();
        if (retrying) {
            this.scheduleRetry();
            return;
        }
        this.failureTimers.push(
            this.scheduler.setTimeout(() => this.failureTimers.shift(), FAILURE_WINDOW_MS));
        if (this.failureTimers.length >= FAILURES_BEFORE_FALLBACK) {
            this.fallBack();
        } else {
            this.connect();
        }
    }

    // Lets the socket go, with every operation it carried unanswered.
    end() {
        const socket = this.socket;
        this.socket = null;
        if (socket !== null) {
            socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
            try {
                socket.close();
            } catch {
                // Closing a socket that never opened may throw; it is dropped either way.
            }
        }
        if (this.openTimer !== null) {
            this.scheduler.clearTimeout(this.openTimer);
            this.openTimer = null;
        }
        const pending = [...this.pending.values()];
        this.pending.clear();
        for (const operation of pending) {
            this.scheduler.clearTimeout(operation.timer);
            operation.reject(new Error('the input stream ended'));
        }
        if (this.state === StreamState.OPEN) {
            this.state = StreamState.CONNECTING;
            this.listener.broken();
        }
    }

    fallBack() {
        this.clearFailures();
        const already = this.state === StreamState.FALLBACK;
        this.state = StreamState.FALLBACK;
        this.scheduleRetry();
        if (!already) {
            this.listener.fellBack();
        }
    }

    scheduleRetry() {
        this.stopRetrying();
        this.retryTimer = this.scheduler.setTimeout(() => {
            this.retryTimer = null;
            this.connect();
        }, RETRY_MS);
    }

    stopRetrying() {
        if (this.retryTimer !== null) {
            this.scheduler.clearTimeout(this.retryTimer);
            this.retryTimer = null;
        }
    }

    clearFailures() {
        for (const timer of this.failureTimers) {
            this.scheduler.clearTimeout(timer);
        }
        this.failureTimers.length = 0;
    }
}
