// One GET per request to the page's own server.
//
// A phone that has walked out of the network gets no answer at all, not an error, so a request
// that takes longer than this counts as unanswered and the page shows the server as lost.
export const REQUEST_TIMEOUT_MS = 3000;

// Returns transport(path) for the sender: fulfilled with the status when the server answered,
// rejected when it could not be reached or did not answer in time.
export function createTransport(
    fetchFn, {timeoutMs = REQUEST_TIMEOUT_MS, scheduler = globalThis} = {}) {
    return (path) => {
        const controller = new AbortController();
        const timer = scheduler.setTimeout(() => controller.abort(), timeoutMs);
        return fetchFn(path, {cache: 'no-store', signal: controller.signal})
            .then((response) => {
                // Read the (empty or tiny) body so that the answer is whole before it counts.
                return response.arrayBuffer().then(() => response.status);
            })
            .finally(() => scheduler.clearTimeout(timer));
    };
}
