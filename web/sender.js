// Actions to API requests, in the order the user made them, without the cursor lagging.
//
// Each request is one GET on its own connection. Moves and wheel turns form a stream: up to
// MAX_STREAM_IN_FLIGHT of them travel at once, and while they do, new movement is added to the
// one waiting behind them, so the cursor jumps to where the finger is instead of replaying a
// backlog. The PC applies relative moves that overlap without losing any, so merging loses
// nothing either. Button and key requests are ordered: one is sent only when every earlier
// request has been answered, and nothing after it goes out until it has been answered, so a
// click lands where the moves before it have put the cursor.
//
// transport(path) sends a GET and settles when the answer arrives: fulfilled whenever the
// server answered (whatever the status), rejected when it could not be reached.

export const MAX_STREAM_IN_FLIGHT = 2;
// How often a lost server is asked whether it is back.
export const PROBE_INTERVAL_MS = 1000;
export const PROBE_PATH = '/pos.api';

function buttonQuery(button) { return button === 'right' ? '?btn=right' : ''; }

export class RequestSender {
    constructor(transport, {onStatus = () => {}, scheduler = globalThis} = {}) {
        this.transport = transport;
        this.onStatus = onStatus;
        this.scheduler = scheduler;
        this.queue = [];
        this.streamInFlight = 0;
        this.orderedInFlight = false;
        this.online = true;
        this.probing = false;
        this.probeTimer = null;
        // Buttons pressed on the PC and not yet released by an answered "/up.api": a server
        // that comes back gets their release, or the button would stay down.
        this.held = new Set();
    }

    move(dx, dy) {
        if (dx || dy) {
            this.stream('move', dx, dy);
        }
    }

    wheel(delta) {
        if (delta) {
            this.stream('wheel', delta, 0);
        }
    }

    click(button = 'left') { this.ordered(`/click.api${buttonQuery(button)}`); }

    doubleClick() { this.ordered('/doubleclick.api'); }

    down(button = 'left') {
        if (this.online) {
            this.held.add(button);
        }
        this.ordered(`/down.api${buttonQuery(button)}`);
    }

    up(button = 'left') {
        this.ordered(`/up.api${buttonQuery(button)}`, () => this.held.delete(button));
    }

    backForward(direction) {
        this.ordered(direction === 'fw' ? '/backfw.api?dir=fw' : '/backfw.api?dir=back');
    }

    // Asks whether the server is still there (the page came back after a while away), so
    // that a lost server shows before the user's next touch is wasted on it.
    check() {
        if (this.online) {
            this.transport(PROBE_PATH).then(() => this.reachable(), () => this.lost());
        }
    }

    // Requests sent and not answered, plus those waiting: zero when the PC has everything.
    get outstanding() {
        return this.queue.length + this.streamInFlight + (this.orderedInFlight ? 1 : 0);
    }

    stream(kind, a, b) {
        if (!this.online) {
            // Movement made while the PC cannot be reached would arrive as a jump later.
            return;
        }
        const tail = this.queue[this.queue.length - 1];
        if (tail && tail.kind === kind) {
            tail.a += a;
            tail.b += b;
        } else {
            this.queue.push({kind, a, b});
        }
        this.pump();
    }

    ordered(path, onAnswered = null) {
        if (!this.online) {
            // A click made while the PC cannot be reached would surprise the user later.
            return;
        }
        this.queue.push({kind: 'ordered', path, onAnswered});
        this.pump();
    }

    pump() {
        while (this.queue.length > 0) {
            const item = this.queue[0];
            if (item.kind === 'ordered') {
                if (this.orderedInFlight || this.streamInFlight > 0) {
                    return;
                }
                this.orderedInFlight = true;
            } else {
                if (this.orderedInFlight || this.streamInFlight >= MAX_STREAM_IN_FLIGHT) {
                    return;
                }
                if (!item.a && !item.b) {
                    // Movements that cancelled out while they waited.
                    this.queue.shift();
                    continue;
                }
                this.streamInFlight += 1;
            }
            this.queue.shift();
            this.send(item);
        }
    }

    send(item) {
        let path = item.path;
        if (item.kind === 'move') {
            path = `/move.api?x=${item.a}&y=${item.b}`;
        } else if (item.kind === 'wheel') {
            path = `/wheel.api?delta=${item.a}`;
        }
        this.transport(path).then(() => this.settle(item, true), () => this.settle(item, false));
    }

    settle(item, answered) {
        if (item.kind === 'ordered') {
            this.orderedInFlight = false;
        } else {
            this.streamInFlight -= 1;
        }
        if (answered) {
            item.onAnswered?.();
            this.reachable();
        } else {
            this.lost();
        }
        this.pump();
    }

    lost() {
        if (!this.online) {
            return;
        }
        this.online = false;
        this.queue.length = 0;
        this.onStatus(false);
        this.probe();
    }

    probe() {
        if (this.online || this.probing) {
            return;
        }
        this.probing = true;
        this.transport(PROBE_PATH)
            .then(
                () => {
                    this.probing = false;
                    this.reachable();
                },
                () => {
                    this.probing = false;
                    if (!this.online && this.probeTimer === null) {
                        this.probeTimer = this.scheduler.setTimeout(() => {
                            this.probeTimer = null;
                            this.probe();
                        }, PROBE_INTERVAL_MS);
                    }
                });
    }

    reachable() {
        if (this.online) {
            return;
        }
        this.online = true;
        if (this.probeTimer !== null) {
            this.scheduler.clearTimeout(this.probeTimer);
            this.probeTimer = null;
        }
        this.onStatus(true);
        for (const button of this.held) {
            this.up(button);
        }
    }
}
